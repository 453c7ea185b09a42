s = ""
i = 0
while i < 20000:
    s += "ab"
    i += 1
print(0 if s == "" else i)
