/*
 * Compiles a chunk in one pass: recursive descent reads tokens and emits instructions at once,
 * with no syntax tree. LuaParseChunk builds a Parser, whose Chunk reads statements to the end of
 * input; each nested function opens its own LuaFuncState, reached through the lexer's fs, and its
 * finished prototype goes to the enclosing one. Expressions travel as LuaExpDesc, which may still
 * lack a register or hold open jump lists, and the caller decides where the value lands. Local
 * number i lives in register i, so freereg must equal nactvar between statements.
 */
#include "script/parser.h"

#include <string>

#include "script/codegen.h"
#include "script/lexer.h"
#include "script/state.h"

using namespace lua_code;

namespace {

constexpr int kMaxSyntaxLevels = 200;
constexpr int kMaxWhileCondition = 100;  // instructions
constexpr long long kMaxRecordFields = 2147483645;

// Where a construct began, for the matching-word messages.
struct SourcePos {
    int line;
    LuaString* source;
};

// One target of an assignment, chained back to the earlier targets.
struct AssignTarget {
    AssignTarget* prev;
    LuaExpDesc v;
};

// State of one table constructor while its fields are read. An item stays in v until the next
// field or the closing brace, because only then is it known whether it is the last, and a call in
// last place delivers all its results.
struct Constructor {
    LuaExpDesc v;      // the last list item read, not yet placed
    LuaExpDesc* t;     // the table
    long long nh = 0;  // record fields
    int na = 0;        // list items
    int tostore = 0;   // list items waiting for a SETLIST
};

class Parser {
public:
    explicit Parser(LuaLexer& lexer) : ls_(lexer) {}

    LuaProto* Chunk(std::vector<LuaValue>& main_keeps);

private:
    LuaFuncState* fs() { return ls_.fs; }
    int token() const { return ls_.t.token; }
    SourcePos Here() const { return {ls_.CurrentLine(), ls_.CurrentSource()}; }
    LuaString* Intern(const char* text) { return ls_.G->InternCString(text); }

    // Token checks.
    [[noreturn]] void ErrorExpected(int token);
    bool TestNext(int c);
    void Check(int c);
    void CheckNext(int c);
    void CheckMatch(int what, int who, const SourcePos& where);
    LuaString* CheckName();
    void CodeString(LuaExpDesc& e, LuaString* s) { e.Init(VK, fs()->StringK(s)); }
    void CheckNameExp(LuaExpDesc& e) { CodeString(e, CheckName()); }
    void EnterLevel();
    void LeaveLevel() { --level_; }

    // Variables.
    int RegisterLocalVar(LuaString* name);
    void NewLocalVar(LuaString* name, int n);
    void AdjustLocalVars(int n);
    void RemoveVars(int to_level);
    int IndexUpvalue(LuaFuncState* f, LuaString* name, const LuaExpDesc& v);
    bool SingleVarAux(LuaFuncState* f, LuaString* name, LuaExpDesc& var, bool base);
    void SingleVar(LuaExpDesc& var);
    int SearchKeep(LuaFuncState* f, LuaString* name);
    void AdjustAssign(int nvars, int nexps, LuaExpDesc& e);

    // Blocks.
    void EnterBlock(LuaBlockCnt& bl, bool breakable);
    void LeaveBlock();
    void Block();
    void StatementList();
    static bool BlockFollow(int token);

    // Functions.
    void PushClosure(LuaFuncState& func, LuaExpDesc& v);
    void ParList();
    void Body(LuaExpDesc& e, bool needself, const SourcePos& where);

    // Expressions.
    int ExpList(LuaExpDesc& v);
    void FuncArgs(LuaExpDesc& f);
    void PrefixExp(LuaExpDesc& v);
    void PrimaryExp(LuaExpDesc& v);
    void SimpleExp(LuaExpDesc& v);
    void Field(LuaExpDesc& v);
    void Index(LuaExpDesc& v);
    LuaBinOpr SubExpr(LuaExpDesc& v, int limit);
    void Expr(LuaExpDesc& v) { SubExpr(v, -1); }
    void Exp1();
    void Cond(LuaExpDesc& v);

    // Constructors.
    void RecField(Constructor& cc);
    void ListField(Constructor& cc);
    void CloseListField(Constructor& cc);
    void LastListField(Constructor& cc);
    void TableConstructor(LuaExpDesc& t);

    // Statements.
    bool Statement();
    void IfStat(const SourcePos& where);
    void TestThenBlock(LuaExpDesc& v);
    void WhileStat(const SourcePos& where);
    void RepeatStat(const SourcePos& where);
    void ForStat(const SourcePos& where);
    void ForNum(LuaString* name, int line);
    void ForList(LuaString* name, int line);
    void ForBody(int base, int line, int nvars, bool numeric);
    void FuncStat(const SourcePos& where);
    bool FuncName(LuaExpDesc& v);
    void LocalFunc();
    void LocalStat();
    void KeepStat();
    void ExprStat();
    void Assignment(AssignTarget* lh, int nvars);
    void CheckConflict(AssignTarget* lh, const LuaExpDesc& v);
    void CompoundAssignment(LuaExpDesc& target);
    void RetStat();
    void BreakStat();

    LuaLexer& ls_;
    int level_ = 0;
};

// --- token checks ----------------------------------------------------------------------

void Parser::ErrorExpected(int token) { ls_.SyntaxError("'" + LuaLexer::TokenText(token) + "' expected"); }

bool Parser::TestNext(int c)
{
    if (token() != c)
        return false;
    ls_.Next();
    return true;
}

void Parser::Check(int c)
{
    if (token() != c)
        ErrorExpected(c);
}

void Parser::CheckNext(int c)
{
    Check(c);
    ls_.Next();
}

void Parser::CheckMatch(int what, int who, const SourcePos& where)
{
    if (TestNext(what))
        return;
    if (where.line == ls_.CurrentLine() && where.source == ls_.CurrentSource())
        ErrorExpected(what);
    std::string message = "'" + LuaLexer::TokenText(what) + "' expected (to close '" + LuaLexer::TokenText(who) +
                          "' at line " + std::to_string(where.line);
    if (where.source != ls_.CurrentSource())
        message += " in file " + LuaStringText(where.source);
    ls_.SyntaxError(message + ")");
}

LuaString* Parser::CheckName()
{
    if (token() != TK_NAME)
        ls_.SyntaxError("<name> expected");
    LuaString* name = ls_.t.string;
    ls_.Next();
    return name;
}

void Parser::EnterLevel()
{
    if (++level_ > kMaxSyntaxLevels)
        ls_.SyntaxError("too many syntax levels");
}

// --- variables -------------------------------------------------------------------------

int Parser::RegisterLocalVar(LuaString* name)
{
    LuaLocVar var;
    var.name = name;
    fs()->f->loc_vars.push_back(var);
    return fs()->nlocvars++;
}

// Declares without activating: n is how many names of the same statement are already waiting, so
// the slot is nactvar + n. The name stays invisible to SingleVarAux until AdjustLocalVars raises
// nactvar. With 3 active locals, the second name of a statement goes to actvar[4].
void Parser::NewLocalVar(LuaString* name, int n)
{
    LuaFuncState* f = fs();
    if (f->nactvar + n + 1 > kLuaMaxLocals)
        ls_.LimitError(kLuaMaxLocals, "local variables");
    f->actvar[f->nactvar + n] = RegisterLocalVar(name);
}

void Parser::AdjustLocalVars(int n)
{
    LuaFuncState* f = fs();
    f->nactvar += n;
    for (int i = 1; i <= n; ++i)
        f->f->loc_vars[f->actvar[f->nactvar - i]].start_pc = f->pc;
}

void Parser::RemoveVars(int to_level)
{
    LuaFuncState* f = fs();
    while (f->nactvar > to_level)
        f->f->loc_vars[f->actvar[--f->nactvar]].end_pc = f->pc;
}

// Names are interned, so comparing pointers compares text. Keep names are not removed when a block
// ends, so such a variable is visible from its declaration to the end of the function, whatever
// block declared it.
int Parser::SearchKeep(LuaFuncState* f, LuaString* name)
{
    const std::vector<LuaString*>& names = f->f->keep_names;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name)
            return static_cast<int>(i);
    return -1;
}

// v must describe the variable as the enclosing function sees it. Kind and index identify an
// upvalue, not its name, so repeated uses share one slot and a shadowing local of the same name
// gets its own.
int Parser::IndexUpvalue(LuaFuncState* f, LuaString* name, const LuaExpDesc& v)
{
    int count = f->f->num_upvalues;
    for (int i = 0; i < count; ++i)
        if (f->upvalues[i].kind == v.k && f->upvalues[i].index == v.info)
            return i;
    if (count + 1 > kLuaMaxUpvalues)
        ls_.LimitError(kLuaMaxUpvalues, "upvalues");
    f->f->upvalue_names.push_back(name);
    f->upvalues[count] = {v.k, v.info};
    f->f->num_upvalues = static_cast<std::uint8_t>(count + 1);
    return count;
}

// base is true for the function the name is read in; a local found in an enclosing
// function is captured, so its block must close it.
bool Parser::SingleVarAux(LuaFuncState* f, LuaString* name, LuaExpDesc& var, bool base)
{
    if (f == nullptr)
        return false;
    for (int i = f->nactvar - 1; i >= 0; --i) {
        if (f->f->loc_vars[f->actvar[i]].name == name) {
            var.Init(VLOCAL, i);
            if (!base) {
                // Walks out to the block that was open when local i was declared, the first with
                // nactvar not above i. For a local at the outermost level of a function there is
                // none, as Body and Chunk enter no block.
                LuaBlockCnt* bl = f->bl;
                while (bl != nullptr && bl->nactvar > i)
                    bl = bl->previous;
                if (bl != nullptr)
                    bl->upval = true;
            }
            return true;
        }
    }
    int keep = SearchKeep(f, name);
    if (keep >= 0) {
        var.Init(VKEEP, keep);
        return true;
    }
    // The recursion ends at the declaring function, and each function on the way back adds its own
    // upvalue. For a local in register 2 read two functions further in, the middle one records
    // {VLOCAL, 2} as, say, upvalue 0 and the inner one records {VUPVAL, 0}.
    if (!SingleVarAux(f->prev, name, var, false))
        return false;
    var.Init(VUPVAL, IndexUpvalue(f, name, var));
    return true;
}

void Parser::SingleVar(LuaExpDesc& var)
{
    LuaString* name = CheckName();
    if (!SingleVarAux(fs(), name, var, true))
        var.Init(VGLOBAL, fs()->StringK(name));
}

// Makes nexps values fill nvars registers; e is the last expression, still open. A final call is
// asked for the difference: for three names and one call, extra is 2 + 1 = 3. FuncArgs has already
// counted one result in freereg, so two more registers are reserved. Without a call the missing
// values become nil.
void Parser::AdjustAssign(int nvars, int nexps, LuaExpDesc& e)
{
    LuaFuncState* f = fs();
    int extra = nvars - nexps;
    if (e.k == VCALL) {
        ++extra;  // the call itself
        if (extra <= 0)
            extra = 0;
        else
            f->ReserveRegs(extra - 1);
        f->SetCallReturns(e, extra);
        return;
    }
    if (e.k != VVOID)
        f->Exp2NextReg(e);
    if (extra > 0) {
        int reg = f->freereg;
        f->ReserveRegs(extra);
        f->Nil(reg, extra);
    }
}

// --- blocks ----------------------------------------------------------------------------

bool Parser::BlockFollow(int token)
{
    switch (token) {
    case TK_ELSE:
    case TK_ELSEIF:
    case TK_END:
    case TK_UNTIL:
    case TK_EOS: return true;
    default: return false;
    }
}

void Parser::EnterBlock(LuaBlockCnt& bl, bool breakable)
{
    LuaFuncState* f = fs();
    bl.break_list = kNoJump;
    bl.is_breakable = breakable;
    bl.nactvar = f->nactvar;
    bl.upval = false;
    bl.previous = f->bl;
    f->bl = &bl;
}

// The order matters: break jumps are patched after the CLOSE, so a break lands past it. BreakStat
// therefore emits one of its own when it leaves captured locals.
void Parser::LeaveBlock()
{
    LuaFuncState* f = fs();
    LuaBlockCnt* bl = f->bl;
    f->bl = bl->previous;
    RemoveVars(bl->nactvar);
    if (bl->upval)
        f->CodeABC(OP_CLOSE, bl->nactvar, 0, 0);
    f->freereg = f->nactvar;
    f->PatchToHere(bl->break_list);
}

void Parser::StatementList()
{
    EnterLevel();
    bool last = false;
    while (!last && !BlockFollow(token())) {
        last = Statement();
        TestNext(';');
        // Drops whatever temporaries the statement left: after local a = 1, 2 in an otherwise
        // empty function, freereg goes from 2 back to 1.
        fs()->freereg = fs()->nactvar;
    }
    LeaveLevel();
}

void Parser::Block()
{
    LuaBlockCnt bl;
    EnterBlock(bl, false);
    StatementList();
    LeaveBlock();
}

// --- functions -------------------------------------------------------------------------

void Parser::PushClosure(LuaFuncState& func, LuaExpDesc& v)
{
    LuaFuncState* f = fs();
    if (f->np >= kMaxBx)
        f->InternalError("constant table overflow");
    f->f->protos.push_back(func.f);
    ++f->np;
    v.Init(VRELOCABLE, f->CodeABx(OP_CLOSURE, 0, f->np - 1));
    // After CLOSURE come one word per upvalue, in index order, then one per keep variable. They
    // are data for it: B tells where to capture the upvalue, and the opcode whether that is a
    // register, an upvalue or a keep variable of this function.
    for (int i = 0; i < func.f->num_upvalues; ++i) {
        const LuaUpvalDesc& up = func.upvalues[i];
        LuaOpCode op = up.kind == VLOCAL ? OP_MOVE : up.kind == VUPVAL ? OP_GETUPVAL : OP_GETKEEP;
        f->CodeABC(op, 0, up.index, 0);
    }
    for (int i = 0; i < func.nkeeps; ++i) {
        // Here A is the keep variable's index, not a register; the value can only be nil, boolean,
        // number or string, as KeepStat admits nothing else.
        const LuaValue& init = func.keep_values[i];
        switch (init.tag) {
        case LUA_TNUMBER: f->CodeABx(OP_LOADK, i, f->NumberK(init.n)); break;
        case LUA_TSTRING: f->CodeABx(OP_LOADK, i, f->StringK(init.s)); break;
        case LUA_TBOOLEAN: f->CodeABC(OP_LOADBOOL, i, init.u != 0, 0); break;
        default: f->CodeABC(OP_LOADNIL, i, i, 0); break;
        }
    }
    // The pseudo-instructions belong to the CLOSURE: nothing may merge into them.
    f->last_target = f->pc;
}

void Parser::ParList()
{
    LuaFuncState* f = fs();
    int nparams = 0;
    bool dots = false;
    if (token() != ')') {
        do {
            switch (token()) {
            case TK_DOTS:
                dots = true;
                ls_.Next();
                break;
            case TK_NAME: NewLocalVar(CheckName(), nparams++); break;
            default: ls_.SyntaxError("<name> or `...' expected");
            }
        } while (!dots && TestNext(','));
    }
    // When Body has added self, nactvar counts it as a parameter. arg is declared after num_params
    // is stored and stays out of that count. For a method with parameters (a, ...) num_params is 2
    // and three registers are reserved, for self, a and arg.
    AdjustLocalVars(nparams);
    if (f->nactvar > kLuaMaxParams)
        ls_.LimitError(kLuaMaxParams, "parameters");
    f->f->num_params = static_cast<std::uint8_t>(f->nactvar);
    f->f->is_vararg = dots ? 1 : 0;
    if (dots) {
        NewLocalVar(Intern("arg"), 0);
        AdjustLocalVars(1);
    }
    f->ReserveRegs(f->nactvar);
}

// Open makes func the current function, so parameters and statements go into it. Close must come
// before PushClosure, which emits into whatever fs() returns, by then the enclosing function.
void Parser::Body(LuaExpDesc& e, bool needself, const SourcePos& where)
{
    LuaFuncState func;
    func.Open(&ls_);
    func.f->line_defined = where.line;
    CheckNext('(');
    if (needself) {
        NewLocalVar(Intern("self"), 0);
        AdjustLocalVars(1);
    }
    ParList();
    CheckNext(')');
    StatementList();
    CheckMatch(TK_END, TK_FUNCTION, where);
    func.Close();
    PushClosure(func, e);
}

// --- expressions -----------------------------------------------------------------------

int Parser::ExpList(LuaExpDesc& v)
{
    // Every expression but the last goes to its own next register at once; the last stays open in
    // v so that the caller can widen a call, turn it into a tail call or use the value where it
    // is.
    int n = 1;
    Expr(v);
    while (TestNext(',')) {
        fs()->Exp2NextReg(v);
        Expr(v);
        ++n;
    }
    return n;
}

void Parser::FuncArgs(LuaExpDesc& f)
{
    LuaFuncState* func = fs();
    LuaExpDesc args;
    SourcePos where = Here();
    switch (token()) {
    case '(':
        // A parenthesis on a new line could begin a new statement, so it must stand on the line of
        // the token before it.
        if (where.line != ls_.last_line)
            ls_.SyntaxError("ambiguous syntax (function call x new statement)");
        ls_.Next();
        if (token() == ')') {
            args.k = VVOID;
        } else {
            ExpList(args);
            func->SetCallReturns(args, -1);
        }
        CheckMatch(')', '(', where);
        break;
    case '{': TableConstructor(args); break;
    case TK_STRING:
        CodeString(args, ls_.t.string);
        ls_.Next();
        break;
    default: ls_.SyntaxError("function arguments expected");
    }
    // The function sits in register base and its arguments follow. For f(x, y) with base 4,
    // freereg is 7, so nparams is 2 and B is 3; an open last call gives B = 0. A method's self,
    // placed by Self, counts as an argument.
    int base = f.info;
    int nparams;
    if (args.k == VCALL) {
        nparams = -1;  // open: arguments up to the top
    } else {
        if (args.k != VVOID)
            func->Exp2NextReg(args);
        nparams = func->freereg - (base + 1);
    }
    f.Init(VCALL, func->CodeABC(OP_CALL, base, nparams + 1, 2));
    func->FixLine(where.line);
    func->freereg = base + 1;  // the call leaves one result unless told otherwise
}

void Parser::PrefixExp(LuaExpDesc& v)
{
    switch (token()) {
    case TK_NAME: SingleVar(v); return;
    case '(': {
        SourcePos where = Here();
        ls_.Next();
        Expr(v);
        CheckMatch(')', '(', where);
        // Reads the variable now, so a parenthesised name is a value and no longer a target: (a) =
        // 1 is refused.
        fs()->DischargeVars(v);
        return;
    }
    default: ls_.SyntaxError("unexpected symbol");
    }
}

void Parser::Field(LuaExpDesc& v)
{
    LuaExpDesc key;
    fs()->Exp2AnyReg(v);
    ls_.Next();  // "." or ":"
    CheckNameExp(key);
    fs()->Indexed(v, key);
}

void Parser::Index(LuaExpDesc& v)
{
    ls_.Next();  // "["
    Expr(v);
    fs()->Exp2Val(v);
    CheckNext(']');
}

void Parser::PrimaryExp(LuaExpDesc& v)
{
    LuaFuncState* f = fs();
    PrefixExp(v);
    for (;;) {
        switch (token()) {
        case '.': Field(v); break;
        case '[': {
            LuaExpDesc key;
            f->Exp2AnyReg(v);
            Index(key);
            f->Indexed(v, key);
            break;
        }
        case ':': {
            LuaExpDesc key;
            ls_.Next();
            CheckNameExp(key);
            f->Self(v, key);
            FuncArgs(v);
            break;
        }
        case '(':
        case TK_STRING:
        case '{':
            f->Exp2NextReg(v);
            FuncArgs(v);
            break;
        default: return;
        }
    }
}

void Parser::SimpleExp(LuaExpDesc& v)
{
    switch (token()) {
    case TK_NUMBER: v.Init(VK, fs()->NumberK(ls_.t.number)); break;
    case TK_STRING: CodeString(v, ls_.t.string); break;
    case TK_NIL: v.Init(VNIL, 0); break;
    case TK_TRUE: v.Init(VTRUE, 0); break;
    case TK_FALSE: v.Init(VFALSE, 0); break;
    case '{': TableConstructor(v); return;
    case TK_FUNCTION: {
        ls_.Next();
        Body(v, false, Here());
        return;
    }
    default: PrimaryExp(v); return;
    }
    ls_.Next();
}

LuaUnOpr UnaryOperator(int token)
{
    switch (token) {
    case TK_NOT: return OPR_NOT;
    case '-': return OPR_MINUS;
    default: return OPR_NOUNOPR;
    }
}

LuaBinOpr BinaryOperator(int token)
{
    switch (token) {
    case '+': return OPR_ADD;
    case '-': return OPR_SUB;
    case '*': return OPR_MULT;
    case '/': return OPR_DIV;
    case '^': return OPR_POW;
    case TK_CONCAT: return OPR_CONCAT;
    case TK_NE: return OPR_NE;
    case TK_EQ: return OPR_EQ;
    case '<': return OPR_LT;
    case TK_LE: return OPR_LE;
    case '>': return OPR_GT;
    case TK_GE: return OPR_GE;
    case TK_AND: return OPR_AND;
    case TK_OR: return OPR_OR;
    default: return OPR_NOBINOPR;
    }
}

// An operator is taken while its left number exceeds the limit, and its right number is the limit
// for its right operand. Equal numbers group to the left: in a - b - c the second minus fails 6 >
// 6, so a - b is finished first. In 2 ^ 3 ^ 2 the second operator passes 10 > 9 and goes into the
// right operand.
struct Priority {
    int left;
    int right;
};

// Indexed by LuaBinOpr.
constexpr Priority kPriority[] = {
    {6, 6}, {6, 6}, {7, 7}, {7, 7}, {10, 9},          // + - * / ^
    {5, 4},                                           // ..
    {3, 3}, {3, 3}, {3, 3}, {3, 3}, {3, 3}, {3, 3},   // ~= == < <= > >=
    {2, 2}, {1, 1},                                   // and or
};
// Lies between * and ^: -x ^ 2 negates the power, since 10 > 8, while -x * y negates x first,
// since 7 > 8 fails.
constexpr int kUnaryPriority = 8;

// Reads an expression whose binary operators bind tighter than limit; returns the
// first operator it left alone.
LuaBinOpr Parser::SubExpr(LuaExpDesc& v, int limit)
{
    EnterLevel();
    LuaUnOpr uop = UnaryOperator(token());
    if (uop != OPR_NOUNOPR) {
        ls_.Next();
        SubExpr(v, kUnaryPriority);
        fs()->Prefix(uop, v);
    } else {
        SimpleExp(v);
    }
    LuaBinOpr op = BinaryOperator(token());
    while (op != OPR_NOBINOPR && kPriority[op].left > limit) {
        LuaExpDesc v2;
        ls_.Next();
        // Infix must see the left operand before the right one is read, so that its code, or the
        // jump of an and/or, comes first.
        fs()->Infix(op, v);
        LuaBinOpr next = SubExpr(v2, kPriority[op].right);
        fs()->Posfix(op, v, v2);
        op = next;
    }
    LeaveLevel();
    return op;
}

void Parser::Exp1()
{
    LuaExpDesc e;
    Expr(e);
    fs()->Exp2NextReg(e);
}

// Leaves the exits for a false condition in v.f for the caller to patch; a true one falls through
// to the next instruction. nil becomes false because a condition treats them alike.
void Parser::Cond(LuaExpDesc& v)
{
    Expr(v);
    if (v.k == VNIL)
        v.k = VFALSE;
    fs()->GoIfTrue(v);
    fs()->PatchToHere(v.t);
}

// --- constructors ----------------------------------------------------------------------

void Parser::RecField(Constructor& cc)
{
    LuaFuncState* f = fs();
    int reg = f->freereg;
    LuaExpDesc key;
    LuaExpDesc value;
    if (token() == TK_NAME) {
        if (cc.nh + 1 > kMaxRecordFields)
            ls_.LimitError(kMaxRecordFields, "items in a constructor");
        ++cc.nh;
        CheckNameExp(key);
    } else {
        Index(key);
    }
    CheckNext('=');
    // The key must be settled before the value's code. C++ leaves open which Exp2RK below runs
    // first, so the repeated one for the key should have nothing left to emit.
    f->Exp2RK(key);
    Expr(value);
    f->CodeABC(OP_SETTABLE, cc.t->info, f->Exp2RK(key), f->Exp2RK(value));
    f->freereg = reg;
}

void Parser::ListField(Constructor& cc)
{
    Expr(cc.v);
    if (cc.na + 1 > kMaxBx)
        ls_.LimitError(kMaxBx, "items in a constructor");
    ++cc.na;
    ++cc.tostore;
}

// Runs before the next field is read, so the pending item is known not to be the last and takes
// one register, a call giving one result. The thirty-second waiting item triggers a SETLIST and
// frees the item registers; Bx is the number of items so far less one, 31 for the first full
// batch.
void Parser::CloseListField(Constructor& cc)
{
    if (cc.v.k == VVOID)
        return;
    LuaFuncState* f = fs();
    f->Exp2NextReg(cc.v);
    cc.v.k = VVOID;
    if (cc.tostore == kFieldsPerFlush) {
        f->CodeABx(OP_SETLIST, cc.t->info, cc.na - 1);
        cc.tostore = 0;
        f->freereg = cc.t->info + 1;
    }
}

void Parser::LastListField(Constructor& cc)
{
    if (cc.tostore == 0)
        return;
    LuaFuncState* f = fs();
    if (cc.v.k == VCALL) {
        f->SetCallReturns(cc.v, -1);
        f->CodeABx(OP_SETLISTO, cc.t->info, cc.na - 1);
    } else {
        // v is empty when a record field followed the last item and already closed it.
        if (cc.v.k != VVOID)
            f->Exp2NextReg(cc.v);
        f->CodeABx(OP_SETLIST, cc.t->info, cc.na - 1);
    }
    f->freereg = cc.t->info + 1;
}

void Parser::TableConstructor(LuaExpDesc& t)
{
    LuaFuncState* f = fs();
    SourcePos where = Here();
    // Emitted before the fields with empty size operands; B and C are filled in at the end, when
    // the counts are known.
    int pc = f->CodeABC(OP_NEWTABLE, 0, 0, 0);
    Constructor cc;
    cc.t = &t;
    t.Init(VRELOCABLE, pc);
    cc.v.Init(VVOID, 0);
    f->Exp2NextReg(t);
    CheckNext('{');
    do {
        TestNext(';');
        if (token() == '}')
            break;
        CloseListField(cc);
        switch (token()) {
        case TK_NAME:
            // A name may start a record field or be a list item such as {x}; only the token after
            // it tells.
            ls_.Lookahead();
            if (ls_.ahead.token != '=')
                ListField(cc);
            else
                RecField(cc);
            break;
        case '[': RecField(cc); break;
        default: ListField(cc); break;
        }
    } while (TestNext(',') || TestNext(';'));
    CheckMatch('}', '{', where);
    LastListField(cc);
    SetB(f->Code(pc), LuaIntToFloatByte(static_cast<unsigned>(cc.na)));
    SetC(f->Code(pc), LuaLog2(static_cast<unsigned>(cc.nh)) + 1);
}

// --- statements ------------------------------------------------------------------------

void Parser::TestThenBlock(LuaExpDesc& v)
{
    ls_.Next();  // "if" or "elseif"
    Cond(v);
    CheckNext(TK_THEN);
    Block();
}

// escape chains the jumps that leave each taken branch, and v.f the exits of the last test. With
// an elseif or else, v.f leads to that branch; without else it joins escape and leads past the
// whole statement.
void Parser::IfStat(const SourcePos& where)
{
    LuaFuncState* f = fs();
    LuaExpDesc v;
    int escape = kNoJump;
    TestThenBlock(v);
    while (token() == TK_ELSEIF) {
        f->Concat(escape, f->Jump());
        f->PatchToHere(v.f);
        TestThenBlock(v);
    }
    if (token() == TK_ELSE) {
        f->Concat(escape, f->Jump());
        f->PatchToHere(v.f);
        ls_.Next();
        Block();
    } else {
        f->Concat(escape, v.f);
    }
    f->PatchToHere(escape);
    CheckMatch(TK_END, TK_IF, where);
}

// The condition is compiled once, cut out of the code and emitted again after the body,
// so that each iteration runs one test.
void Parser::WhileStat(const SourcePos& where)
{
    LuaFuncState* f = fs();
    ls_.Next();
    int while_init = f->Jump();
    int exp_init = f->GetLabel();
    LuaExpDesc v;
    Expr(v);
    if (v.k == VK)
        v.k = VTRUE;
    int exp_line = ls_.last_line;
    f->GoIfFalse(v);
    // Pending jumps to the next instruction would attach to the body once the condition is cut
    // out, so they are moved to the false list.
    f->Concat(v.f, f->jpc);
    f->jpc = kNoJump;
    int size = f->pc - exp_init;
    if (size > kMaxWhileCondition)
        ls_.SyntaxError("`while' condition too complex");
    std::vector<LuaInstruction> condition(f->f->code.begin() + exp_init, f->f->code.end());
    while (f->pc > exp_init)
        f->RemoveLast();
    LuaBlockCnt bl;
    EnterBlock(bl, true);
    CheckNext(TK_DO);
    int block_init = f->GetLabel();
    Block();
    f->PatchToHere(while_init);
    // v.t and v.f hold absolute positions inside the cut code, so they move by the same distance.
    // If the condition started at 10 and the body ends at 25, the shift is 15; jumps within the
    // condition are relative and need no change.
    int moved = f->pc - exp_init;
    if (v.t != kNoJump)
        v.t += moved;
    if (v.f != kNoJump)
        v.f += moved;
    for (LuaInstruction i : condition)
        f->Emit(i, exp_line);
    CheckMatch(TK_END, TK_WHILE, where);
    LeaveBlock();
    f->PatchList(v.t, block_init);
    f->PatchToHere(v.f);
}

void Parser::RepeatStat(const SourcePos& where)
{
    LuaFuncState* f = fs();
    int repeat_init = f->GetLabel();
    LuaBlockCnt bl;
    EnterBlock(bl, true);
    ls_.Next();
    // The inner block closes here, so the until condition cannot see the body's locals.
    Block();
    CheckMatch(TK_UNTIL, TK_REPEAT, where);
    LuaExpDesc v;
    Cond(v);
    f->PatchList(v.f, repeat_init);
    LeaveBlock();
}

// The instruction at prep - 1 must be the jump that the caller emitted last; nothing may be
// emitted between it and the body. It is patched to the loop instruction at the bottom, so the
// loop tests before its first pass. FORLOOP jumps back itself, while TFORLOOP is followed by a
// separate jump.
void Parser::ForBody(int base, int line, int nvars, bool numeric)
{
    LuaFuncState* f = fs();
    AdjustLocalVars(nvars);
    CheckNext(TK_DO);
    LuaBlockCnt bl;
    EnterBlock(bl, true);
    int prep = f->GetLabel();
    Block();
    f->PatchToHere(prep - 1);
    int end_for = numeric ? f->CodeAsBx(OP_FORLOOP, base, kNoJump)
                          : f->CodeABC(OP_TFORLOOP, base, 0, nvars - 3);
    f->FixLine(line);
    f->PatchList(numeric ? end_for : f->Jump(), prep);
    LeaveBlock();
}

void Parser::ForNum(LuaString* name, int line)
{
    LuaFuncState* f = fs();
    int base = f->freereg;
    // Declared but not active until ForBody, so in for i = i, 5 the start value reads an outer i.
    NewLocalVar(name, 0);
    NewLocalVar(Intern("(for limit)"), 1);
    NewLocalVar(Intern("(for step)"), 2);
    CheckNext('=');
    Exp1();
    CheckNext(',');
    Exp1();
    if (TestNext(',')) {
        Exp1();
    } else {
        f->CodeABx(OP_LOADK, f->freereg, f->NumberK(1.0f));
        f->ReserveRegs(1);
    }
    // One step is taken off the start because FORLOOP, reached first, adds it: for i = 1, 3 starts
    // the register at 1 - 1 = 0.
    f->CodeABC(OP_SUB, f->freereg - 3, f->freereg - 3, f->freereg - 1);
    f->Jump();
    ForBody(base, line, 3, true);
}

void Parser::ForList(LuaString* name, int line)
{
    LuaFuncState* f = fs();
    int nvars = 0;
    int base = f->freereg;
    NewLocalVar(Intern("(for generator)"), nvars++);
    NewLocalVar(Intern("(for state)"), nvars++);
    NewLocalVar(name, nvars++);
    while (TestNext(','))
        NewLocalVar(CheckName(), nvars++);
    CheckNext(TK_IN);
    LuaExpDesc e;
    int nexps = ExpList(e);
    // The values fill the hidden generator and state and then the named variables, so a single
    // call is asked for all of them: four results with two names.
    AdjustAssign(nvars, nexps, e);
    f->CheckStack(3);  // room to call the generator
    f->CodeAsBx(OP_TFORPREP, base, kNoJump);
    ForBody(base, line, nvars, false);
}

void Parser::ForStat(const SourcePos& where)
{
    LuaBlockCnt bl;
    EnterBlock(bl, false);  // holds the loop's control variables
    ls_.Next();
    LuaString* name = CheckName();
    switch (token()) {
    case '=': ForNum(name, where.line); break;
    case ',':
    case TK_IN: ForList(name, where.line); break;
    default: ls_.SyntaxError("`=' or `in' expected");
    }
    CheckMatch(TK_END, TK_FOR, where);
    LeaveBlock();
}

bool Parser::FuncName(LuaExpDesc& v)
{
    bool needself = false;
    SingleVar(v);
    while (token() == '.')
        Field(v);
    if (token() == ':') {
        needself = true;
        Field(v);
    }
    return needself;
}

void Parser::FuncStat(const SourcePos& where)
{
    LuaExpDesc v;
    LuaExpDesc b;
    ls_.Next();
    bool needself = FuncName(v);
    Body(b, needself, where);
    fs()->StoreVar(v, b);
    fs()->FixLine(where.line);
}

void Parser::LocalFunc()
{
    LuaFuncState* f = fs();
    LuaExpDesc v;
    LuaExpDesc b;
    NewLocalVar(CheckName(), 0);
    v.Init(VLOCAL, f->freereg);
    f->ReserveRegs(1);
    // Active before the body is read, so the function can call itself by name, as an upvalue.
    AdjustLocalVars(1);
    Body(b, false, Here());
    f->StoreVar(v, b);
    // The local is visible to debug information only once it holds the function.
    f->f->loc_vars[f->actvar[f->nactvar - 1]].start_pc = f->pc;
}

void Parser::LocalStat()
{
    int nvars = 0;
    int nexps;
    LuaExpDesc e;
    do {
        NewLocalVar(CheckName(), nvars++);
    } while (TestNext(','));
    if (TestNext('=')) {
        nexps = ExpList(e);
    } else {
        e.k = VVOID;
        nexps = 0;
    }
    AdjustAssign(nvars, nexps, e);
    // Only now do the names become visible: in local x = x the right side still finds the outer x.
    AdjustLocalVars(nvars);
}

// Keep variables take no register: keep_names and keep_values grow together, and the values are
// emitted after CLOSURE by PushClosure or handed out by Chunk. That is why only literals are
// allowed; a leading minus is its own token and is refused. keep a, b = 1 leaves b nil.
void Parser::KeepStat()
{
    LuaFuncState* f = fs();
    ls_.Next();
    int first = f->nkeeps;
    do {
        LuaString* name = CheckName();
        if (SearchKeep(f, name) >= 0)
            ls_.SyntaxError("'keep' variable of this name already exists");
        if (f->nkeeps + 1 > kLuaMaxKeeps)
            ls_.LimitError(kLuaMaxKeeps, "keep variables");
        f->f->keep_names.push_back(name);
        f->keep_values.push_back(LuaValue::Nil());
        ++f->nkeeps;
    } while (TestNext(','));
    if (!TestNext('='))
        return;
    int next = first;
    do {
        LuaValue value;
        switch (token()) {
        case TK_FALSE: value = LuaValue::Boolean(false); break;
        case TK_TRUE: value = LuaValue::Boolean(true); break;
        case TK_NIL: break;
        case TK_NUMBER: value = LuaValue::Number(ls_.t.number); break;
        case TK_STRING: value = LuaValue::String(ls_.t.string); break;
        default: ls_.SyntaxError("'keep' variables can only be initialized to constant values");
        }
        if (next >= f->nkeeps)
            ls_.SyntaxError("more intializers then 'keep' variables");
        f->keep_values[next++] = value;
        ls_.Next();
    } while (TestNext(','));
}

// When a later target is a local that an earlier indexed target uses as its table or
// key, the earlier target reads a copy made before the local is assigned.
void Parser::CheckConflict(AssignTarget* lh, const LuaExpDesc& v)
{
    // One copy serves all earlier targets. In a[i], i = 5, 6 with a in register 0, i in 1 and
    // freereg at 2, the first target's aux changes from 1 to 2, and MOVE 2 1 saves the old i.
    LuaFuncState* f = fs();
    int extra = f->freereg;
    bool conflict = false;
    for (; lh != nullptr; lh = lh->prev) {
        if (lh->v.k != VINDEXED)
            continue;
        if (lh->v.info == v.info) {
            conflict = true;
            lh->v.info = extra;
        }
        if (lh->v.aux == v.info) {
            conflict = true;
            lh->v.aux = extra;
        }
    }
    if (conflict) {
        f->CodeABC(OP_MOVE, f->freereg, v.info, 0);
        f->ReserveRegs(1);
    }
}

bool IsAssignable(const LuaExpDesc& e) { return e.k >= VLOCAL && e.k <= VINDEXED; }

bool IsCompoundOperator(int token) { return token == '+' || token == '-' || token == '*' || token == '/'; }

// Recurses to the last target, reads the right side there, and stores while returning, from the
// last target to the first. Each level takes the value on top of the registers, which its StoreVar
// releases for the next. For a, b = 1, 2, b gets 2 and then a gets 1.
void Parser::Assignment(AssignTarget* lh, int nvars)
{
    if (!IsAssignable(lh->v))
        ls_.SyntaxError("syntax error");
    LuaExpDesc e;
    if (TestNext(',')) {
        AssignTarget nv;
        nv.prev = lh;
        PrimaryExp(nv.v);
        if (nv.v.k == VLOCAL)
            CheckConflict(lh, nv.v);
        EnterLevel();  // each further target nests one call deeper
        Assignment(&nv, nvars + 1);
        LeaveLevel();
    } else {
        if (IsCompoundOperator(token()))
            ls_.SyntaxError("syntax error");  // compound assignment takes one target
        CheckNext('=');
        int nexps = ExpList(e);
        if (nexps == nvars) {
            fs()->SetCallReturns(e, 1);
            fs()->StoreVar(lh->v, e);
            return;
        }
        AdjustAssign(nvars, nexps, e);
        // Skips the surplus values: with two targets and three expressions, freereg drops by one
        // and the second value is on top.
        if (nexps > nvars)
            fs()->freereg -= nexps - nvars;
    }
    e.Init(VNONRELOC, fs()->freereg - 1);
    fs()->StoreVar(lh->v, e);
}

// The right side is evaluated before the target is read, so x += f() adds to the value x has after
// f ran. The table and key of an indexed target are evaluated once, before both.
void Parser::CompoundAssignment(LuaExpDesc& target)
{
    LuaFuncState* f = fs();
    if (!IsAssignable(target))
        ls_.SyntaxError("syntax error");
    int op_token = token();
    ls_.Next();
    if (!TestNext('='))
        ls_.SyntaxError("syntax error");
    LuaExpDesc e;
    Expr(e);
    if (token() == ',')
        ls_.SyntaxError("syntax error");
    f->SetCallReturns(e, 1);
    int operand = f->Exp2RK(e);
    LuaOpCode op = op_token == '+' ? OP_ADD : op_token == '-' ? OP_SUB : op_token == '*' ? OP_MUL : OP_DIV;
    if (target.k == VLOCAL) {
        f->CodeABC(op, target.info, target.info, operand);
        return;
    }
    // Read the current value without releasing the target's table and key registers.
    int reg = f->freereg;
    f->ReserveRegs(1);
    switch (target.k) {
    case VUPVAL: f->CodeABC(OP_GETUPVAL, reg, target.info, 0); break;
    case VKEEP: f->CodeABC(OP_GETKEEP, reg, target.info, 0); break;
    case VGLOBAL: f->CodeABx(OP_GETGLOBAL, reg, target.info); break;
    default: f->CodeABC(OP_GETTABLE, reg, target.info, target.aux); break;
    }
    f->CodeABC(op, reg, reg, operand);
    switch (target.k) {
    case VUPVAL: f->CodeABC(OP_SETUPVAL, reg, target.info, 0); break;
    case VKEEP: f->CodeABC(OP_SETKEEP, reg, target.info, 0); break;
    case VGLOBAL: f->CodeABx(OP_SETGLOBAL, reg, target.info); break;
    default: f->CodeABC(OP_SETTABLE, target.info, target.aux, reg); break;
    }
}

void Parser::ExprStat()
{
    AssignTarget v;
    v.prev = nullptr;
    PrimaryExp(v.v);
    if (v.v.k == VCALL) {
        SetC(fs()->CodeOf(v.v), 1);  // a call statement keeps no result
        return;
    }
    if (IsCompoundOperator(token())) {
        CompoundAssignment(v.v);
        return;
    }
    Assignment(&v, 1);
}

// RETURN gets B = count + 1, and 0 when a final call leaves the count open. A single value may be
// returned from any register, so a local needs no copy; several must lie in a row from nactvar,
// where ExpList put them. Only a lone call becomes a TAILCALL.
void Parser::RetStat()
{
    LuaFuncState* f = fs();
    LuaExpDesc e;
    int first;
    int nret;
    ls_.Next();
    if (BlockFollow(token()) || token() == ';') {
        first = nret = 0;
    } else {
        nret = ExpList(e);
        if (e.k == VCALL) {
            f->SetCallReturns(e, -1);
            if (nret == 1)
                SetOp(f->CodeOf(e), OP_TAILCALL);
            first = f->nactvar;
            nret = -1;
        } else if (nret == 1) {
            first = f->Exp2AnyReg(e);
        } else {
            f->Exp2NextReg(e);
            first = f->nactvar;
        }
    }
    f->CodeABC(OP_RETURN, first, nret + 1, 0);
}

void Parser::BreakStat()
{
    LuaFuncState* f = fs();
    LuaBlockCnt* bl = f->bl;
    bool upval = false;
    ls_.Next();
    // Passes the inner blocks up to the nearest loop. One CLOSE from the loop's nactvar covers the
    // captured locals of all of them, because the jump skips the CLOSE that each would run at its
    // end.
    while (bl != nullptr && !bl->is_breakable) {
        upval = upval || bl->upval;
        bl = bl->previous;
    }
    if (bl == nullptr)
        ls_.SyntaxError("no loop to break");
    if (upval)
        f->CodeABC(OP_CLOSE, bl->nactvar, 0, 0);
    f->Concat(bl->break_list, f->Jump());
}

// Returns true for the statements that must end their block.
bool Parser::Statement()
{
    SourcePos where = Here();
    switch (token()) {
    case TK_IF: IfStat(where); return false;
    case TK_WHILE: WhileStat(where); return false;
    case TK_DO:
        ls_.Next();
        Block();
        CheckMatch(TK_END, TK_DO, where);
        return false;
    case TK_FOR: ForStat(where); return false;
    case TK_REPEAT: RepeatStat(where); return false;
    case TK_FUNCTION: FuncStat(where); return false;
    case TK_LOCAL:
    case TK_VAR:
        ls_.Next();
        if (TestNext(TK_FUNCTION))
            LocalFunc();
        else
            LocalStat();
        return false;
    case TK_KEEP: KeepStat(); return false;
    case TK_RETURN: RetStat(); return true;
    case TK_BREAK: BreakStat(); return true;
    default: ExprStat(); return false;
    }
}

// The main function has no enclosing one to emit its keep values through PushClosure, so they go
// back to the caller separately. The first Next loads the token that StatementList looks at; a
// stray end or else stops it and fails the end-of-input check.
LuaProto* Parser::Chunk(std::vector<LuaValue>& main_keeps)
{
    LuaFuncState func;
    func.Open(&ls_);
    ls_.Next();
    StatementList();
    if (token() != TK_EOS)
        ls_.SyntaxError("<eof> expected");
    func.Close();
    main_keeps = func.keep_values;
    return func.f;
}

}  // namespace

LuaProto* LuaParseChunk(LuaLexer& lexer, std::vector<LuaValue>& main_keeps)
{
    Parser parser(lexer);
    return parser.Chunk(main_keeps);
}
