/*
 * Wraps the engine lists' no-match set: keys are added with a report of whether they were new,
 * looked up, logged in set order, or all cleared so every key can be tried again.
 */
#include "engine/live/no_match.h"

#include "core/log.h"
#include "engine/base/engine_tables.h"

#include <utility>

void gf_logNoMatchList() {
    gf_log("No match found for:", {.before = 1});
    for (const std::string& key : engineLists.noMatchSet)
        gf_log(key);
}

void gf_clearNoMatchList() {
    engineLists.noMatchSet.clear();
}

bool gf_addNoMatch(std::string key) {
    return engineLists.noMatchSet.insert(std::move(key)).second;
}

bool gf_isNoMatch(const std::string& key) {
    return engineLists.noMatchSet.contains(key);
}
