local n = tonumber(arg[1])
local a = {}
for i = 0, n - 1 do a[i] = i end
local sum = 0
for i = 0, n - 1 do sum = sum + a[i] end
print(sum)
