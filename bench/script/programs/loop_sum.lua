local sum = 0
for i = 0, 3000000 - 1 do sum = sum + i end
print(sum)
