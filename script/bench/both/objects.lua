local function add(self, n) self.value = self.value + n return self end
local function get(self) return self.value end
local function reset(self) self.value = 0 end

local function new_counter()
  return { value = 0, add = add, get = get, reset = reset }
end

local counters = {}
for i = 1, 10 do counters[i] = new_counter() end
local total = 0
for round = 1, 900000 do
  for i = 1, 10 do
    local c = counters[i]
    c:add(1):add(i)
    if c:get() > 1000 then
      total = total + 1
      c:reset()
    end
  end
end
for i = 1, 10 do total = total + counters[i]:get() end
print(total)
