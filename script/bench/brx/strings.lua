local len, find, section, replace, left = string.length, string.find, string.section, string.replace, string.left
local total = 0
local buffer = ""
for i = 1, 300000 do
  local s = "item" .. i .. "x" .. (i * 3)
  total = total + len(s)
  local at = find(s, "7")
  if at >= 0 then total = total + at + 1 end
  local part = section(s, 2, 4)
  total = total + len(part)
  local r = replace(s, "it", "IT")
  if left(r, 2) == "IT" then total = total + 1 end
  buffer = buffer .. part
  if len(buffer) > 2000 then
    total = total + len(buffer)
    buffer = ""
  end
end
print(total, len(buffer))
