-- Repeated concatenation, as the other two do it.
local s = ""
for _ = 1, tonumber(arg[1]) do s = s .. "ab" end
print(#s)
