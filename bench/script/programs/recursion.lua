local function depth(n)
  if n == 0 then return 0 end
  return 1 + depth(n - 1)
end
local sum = 0
for _ = 1, 8 do sum = sum + depth(tonumber(arg[1])) end
print(sum)
