local function mix(a, b, c) return a + b - c end
local sum = 0
for i = 0, tonumber(arg[1]) - 1 do sum = mix(sum, i, 7) % 1000003 end
print(sum)
