import sys


def main(n):
    line = "alpha beta gamma delta\n"
    text = ""
    for _ in range(n):
        text += line
    lines = text.split("\n")
    words = 0
    hits = 0
    for i in range(n):
        words += len(lines[i].split(" "))
        if lines[i].find("gamma") >= 0:
            hits += 1
    parts = text.split("beta")
    joined = parts[0]
    for i in range(1, len(parts)):
        joined += "BETA" + parts[i]
    return words + hits + len(joined)


print(main(int(sys.argv[1])))
