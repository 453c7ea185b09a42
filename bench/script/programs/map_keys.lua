local n = tonumber(arg[1])
local m = {}
for i = 0, n - 1 do m["k" .. i] = i end
local sum = 0
for i = 0, n - 1 do sum = sum + m["k" .. i] end
local left = n
for i = 0, n - 1, 2 do m["k" .. i] = nil; left = left - 1 end
print(sum + left)
