a = []
i = 0
while i < 500000:
    a.append(i)
    i += 1
total = 0
i = 0
while i < 500000:
    total += a[i]
    i += 1
print(total)
