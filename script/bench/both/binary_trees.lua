local function bottom_up(depth)
  if depth == 0 then return {} end
  depth = depth - 1
  return { bottom_up(depth), bottom_up(depth) }
end

local function check(tree)
  if tree[1] then
    return 1 + check(tree[1]) + check(tree[2])
  end
  return 1
end

local mindepth = 4
local maxdepth = 13
local total = 0
local long_lived = bottom_up(maxdepth)
for depth = mindepth, maxdepth, 2 do
  local iterations = 1
  for i = 1, maxdepth - depth + mindepth do iterations = iterations * 2 end
  local c = 0
  for i = 1, iterations do
    c = c + check(bottom_up(depth))
  end
  total = total + c
end
print(total, check(long_lived))
