local len, find, sub, gsub = string.len, string.find, string.sub, string.gsub
local total = 0
local buffer = ""
for i = 1, 300000 do
  local s = "item" .. i .. "x" .. (i * 3)
  total = total + len(s)
  local at = find(s, "7", 1, true)
  if at then total = total + at end
  local part = sub(s, 3, 6)
  total = total + len(part)
  local r = (gsub(s, "it", "IT"))
  if sub(r, 1, 2) == "IT" then total = total + 1 end
  buffer = buffer .. part
  if len(buffer) > 2000 then
    total = total + len(buffer)
    buffer = ""
  end
end
print(total, len(buffer))
