#!/usr/bin/env python3
"""An independent model of the HFS name order, for the engine's tests.

Reads lines of two hex-encoded Mac Roman names ("6162 414243", "-" for the
empty name) and prints,
for each, the sign of their order: -1, 0 or 1. Each name becomes the list of
its characters' ranks; Python's list comparison then gives the order (the
first differing rank decides, a proper prefix sorts first).
"""
import sys

# The rank of each Mac Roman character, sixteen characters to a row.
RANKS = """
0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15
16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31
32 34 35 40 41 42 43 44 47 48 49 50 51 52 53 54
55 56 57 58 59 60 61 62 63 64 65 66 67 68 69 70
71 72 88 90 94 96 103 105 107 109 115 117 119 121 123 127
141 143 145 147 150 152 159 161 163 165 168 170 171 172 173 174
84 72 88 90 94 96 103 105 107 109 115 117 119 121 123 127
141 143 145 147 150 152 159 161 163 165 168 175 176 177 178 179
76 80 92 98 125 129 154 85 74 86 76 78 80 92 98 100
101 102 111 112 113 114 125 137 138 139 129 131 156 157 158 154
180 181 182 183 184 185 186 149 187 188 189 190 191 192 82 133
193 194 195 196 197 198 199 200 201 202 203 87 140 204 82 133
205 206 207 208 209 210 211 38 39 212 32 74 78 131 135 135
213 214 36 37 45 46 215 216 167 217 218 219 220 221 222 223
224 225 226 227 228 229 230 231 232 233 234 235 236 237 238 239
240 241 242 243 244 245 246 247 248 249 250 251 252 253 254 255
"""
RANK = [int(v) for v in RANKS.split()]
assert len(RANK) == 256


def key(hexname):
    return [RANK[c] for c in bytes.fromhex('' if hexname == '-' else hexname)]


for line in sys.stdin:
    parts = line.split()
    if len(parts) != 2:
        continue
    a, b = key(parts[0]), key(parts[1])
    print((a > b) - (a < b))
