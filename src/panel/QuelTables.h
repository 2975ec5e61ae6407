// The remote units' test tables: the key lights of each model row by row
// (the LED test) and each model's keys in the order the key test asks for
// them. Kept as key names beside the key-name table (panel/Buttons) and
// turned into codes once, on first use; MORVA_veroZadirFlag chooses the
// second model's tables.
//
// | table               | model  | size                    |
// |---------------------|--------|-------------------------|
// | M_QuelI_LEDTables   | first  | 7 rows                  |
// | M_QuelII_LEDTables  | second | 10 rows                 |
// | M_QuelIButtonTable  | first  | 111 keys                |
// | M_QuelIIButtonTable | second | 168 keys                |
//
// No key occurs twice in a table; every name is one of the key-name
// table's (a misspelt name would read as code 0 and is caught by the
// tables' test).
#pragma once

#include <vector>

namespace quel {

using LightRows = std::vector<std::vector<unsigned>>;
using KeyTable = std::vector<unsigned>;

const LightRows &M_QuelI_LEDTables();
const LightRows &M_QuelII_LEDTables();
const KeyTable &M_QuelIButtonTable();
const KeyTable &M_QuelIIButtonTable();

// The tables of the model attached (MORVA_veroZadirFlag).
const LightRows &LedTables();
const KeyTable &ButtonTable();

}  // namespace quel
