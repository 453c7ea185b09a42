-- Repeated concatenation, as the other two do it.
local s = ""
local i = 0
while i < 20000 do s = s .. "ab"; i = i + 1 end
print(s == "" and 0 or i)
