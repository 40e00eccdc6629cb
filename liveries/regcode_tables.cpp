/*
 * Defines the four registration tables and empties them all together, as one step of clearing.
 */
#include "liveries/regcode_tables.h"

TextMap<TitleView> regcodeTitles;
TitleViews specialTitles;
std::unordered_set<TitleView> specialTitleSet;
std::set<std::string, std::less<>> uniqueRegcodes;

void gf_clearRegcodeTables() {
    regcodeTitles.clear();
    specialTitles.clear();
    specialTitleSet.clear();
    uniqueRegcodes.clear();
}
