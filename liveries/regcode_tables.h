#pragma once
// The registration tables that the livery tables reserve and empty with their own: filled by the
// registration-code merge (regcodes.h).

#include "liveries/title_views.h"

#include <functional>
#include <set>
#include <string>
#include <unordered_set>

// registration -> title view.
extern TextMap<TitleView> regcodeTitles;
// The installed titles of special entries, in merge order (a title may occur more than once).
extern TitleViews specialTitles;
// The same titles as a set, for the title pick.
extern std::unordered_set<TitleView> specialTitleSet;
// Registrations of special entries that carry exactly one registration.
extern std::set<std::string, std::less<>> uniqueRegcodes;

// Empties regcodeTitles, specialTitles and uniqueRegcodes (part of gf_clearLiveryTables).
void gf_clearRegcodeTables();
