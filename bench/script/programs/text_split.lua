local function split(text, delimiter)
  local parts, at = {}, 1
  while at <= #text do
    local s, e = string.find(text, delimiter, at, true)
    if not s then parts[#parts + 1] = string.sub(text, at); break end
    parts[#parts + 1] = string.sub(text, at, s - 1)
    at = e + 1
  end
  return parts
end
local n = tonumber(arg[1])
local pieces = {}
for i = 1, n do pieces[i] = "alpha beta gamma delta\n" end
local text = table.concat(pieces)
local lines = split(text, "\n")
local words, hits = 0, 0
for i = 1, n do
  words = words + #split(lines[i], " ")
  if string.find(lines[i], "gamma", 1, true) then hits = hits + 1 end
end
local parts = split(text, "beta")
local joined = {parts[1]}
for i = 2, #parts do joined[#joined + 1] = "BETA"; joined[#joined + 1] = parts[i] end
print(words + hits + #table.concat(joined))
