// Function prototypes, closures and upvalue / keep cells.
//
// A prototype is filled by the code generator and never changed once its function is closed; all
// closures made from it share it. A closure holds one cell per upvalue followed by one cell per
// keep variable. An open cell points at a stack slot of a running frame and sits on its thread's
// open-cell list (highest slot first); a closed cell points at its own slot. Keep cells are always
// closed. All three kinds are collectable and listed in their universe (state.h).
#pragma once

#include "script/object.h"
#include "script/value.h"

#include <cstdint>
#include <vector>

struct LuaString;

// Line information word: line in the low 24 bits, source-name index in the high 8 bits.
constexpr uint32_t LuaLineOf(uint32_t info) { return info & 0xFFFFFFu; }
constexpr uint32_t LuaSourceIndexOf(uint32_t info) { return info >> 24; }
constexpr uint32_t LuaMakeLineInfo(uint32_t line, uint32_t source_index)
{
    return (line & 0xFFFFFFu) | (source_index << 24);
}

struct LuaLocVar {
    LuaString* name = nullptr;
    int32_t start_pc = 0; // first instruction where the local is active
    int32_t end_pc = 0;   // first instruction where it no longer is
};

struct LuaProto : LuaObject {
    LuaProto() : LuaObject(LuaObjectKind::Proto) {}

    std::vector<LuaValue> constants;   // nil, Boolean, Number or String
    std::vector<uint32_t> code;
    std::vector<LuaProto*> protos;     // nested prototypes
    std::vector<uint32_t> line_info;   // one word per instruction, or none
    std::vector<LuaLocVar> loc_vars;
    std::vector<LuaString*> upvalue_names;
    uint8_t num_upvalues = 0;          // at most 32
    std::vector<LuaString*> keep_names; // one keep cell per name in every closure
    std::vector<LuaString*> source_names; // indexed by the line info's high byte; 0 = start source
    // The code as the interpreter runs it: the same words, but an operation whose operands
    // are known to be registers or constants carries an opcode of its own for that (numbers
    // from kLuaOpCount on, never seen outside the interpreter). Call records point into it.
    std::vector<uint32_t> run_code;
    // One word per instruction: the entry-array slot where the instruction last found its
    // String key (table.h); only a guess, which the interpreter checks before it uses it.
    std::vector<uint32_t> field_slots;
    // What the interpreter reads on every entry, set by PrepareToRun: the frame size (larger
    // than any stack for a vararg function, which never takes the short way in), the end of
    // the registers to fill with nil (at least the parameters), the argument count that needs
    // no fill at all (-1: none) and the distance in bytes from a word of run_code to its word
    // of field_slots.
    int32_t run_frame_size = 0;
    int32_t run_fill_end = 0;
    int32_t run_args_without_fill = -1;
    intptr_t field_slot_offset = 0;
    int32_t line_defined = 0;          // -1 for a main chunk
    uint8_t num_params = 0;            // fixed parameters, "self" included
    uint8_t is_vararg = 0;
    uint8_t max_stack_size = 2;        // registers, 2 to 250
    // Registers from the parameters up to fill_end start as nil in a new frame; the code
    // writes every other one before it reads it (frame_fill.cpp). All of them until the code
    // generator has looked.
    uint8_t fill_end = 255;

    uint32_t NumKeeps() const { return static_cast<uint32_t>(keep_names.size()); }
    // Registers a frame of this function uses: the maximum stack size, with room for the
    // parameters and the vararg table whatever that says.
    int FrameSize() const
    {
        const int params = num_params + (is_vararg ? 1 : 0);
        return max_stack_size > params ? max_stack_size : params;
    }

    // Symbolic execution (symbolic.cpp): the code word of the last instruction before
    // `last` that set register reg (the final RETURN when none did), 0 when the code fails
    // its checks; and whether an RK operand names an existing register or constant.
    uint32_t SymbolicExecute(int last, int reg) const;
    bool IsValidRK(int operand) const;
    // Sets fill_end from the finished code.
    void FindRegistersToFill();
    // Makes run_code and the run data above, once, when the first closure is made (vm.cpp).
    void PrepareToRun();
};

struct LuaUpValue : LuaObject {
    LuaUpValue() : LuaObject(LuaObjectKind::UpValue) {}

    LuaUpValue* open_next = nullptr; // next open cell of the thread (lower slot)
    LuaValue* v = &value;            // the stack slot while open, &value once closed
    LuaValue value;

    bool IsOpen() const { return v != &value; }
};

struct LuaClosure : LuaObject {
    LuaClosure() : LuaObject(LuaObjectKind::Closure) {}

    LuaProto* proto = nullptr;
    // proto->num_upvalues upvalue cells, then proto->NumKeeps() keep cells; null until filled.
    std::vector<LuaUpValue*> cells;

    LuaUpValue*& UpValue(uint32_t i) { return cells[i]; }
    LuaUpValue*& Keep(uint32_t i) { return cells[proto->num_upvalues + i]; }
};
