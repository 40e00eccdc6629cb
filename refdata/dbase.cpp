/*
 * Fills the process-wide Dbase from input/dbase.enc. The file is decrypted to a plain dbase.xml
 * beside it, parsed with pugixml and read section by section, and the plain file is removed
 * whether reading succeeds, fails to parse or throws. The sections are read in a fixed order
 * because later ones look up earlier ones: wingspans and fixes accept only types already in the
 * aircrafts set, and the wingspan averages use the size-category sets through gf_sizeCategoryOf.
 * Lists inside attributes are comma-separated and split with gf_splitAtComma.
 */
#include "refdata/dbase.h"

#include "core/log.h"
#include "core/strings.h"
#include "core/version.h"
#include "core/xml.h"
#include "refdata/data_files.h"

#include <fmt/format.h>
#include <pugixml.hpp>

#include <algorithm>
#include <exception>
#include <stdexcept>

Dbase dbase;

namespace {

// Inserts every comma-separated piece of the attribute of each matching element into the set, so
// repeated pieces collapse. Throws user error 61 when the set is still empty afterwards, which
// also covers a missing section.
void lf_readDbaseList(const pugi::xml_document& doc, const char* section, std::set<std::string>& set,
                      const char* element, const char* attribute) {
    const pugi::xml_node node = gf_rootChild(doc, section);
    for (const pugi::xml_node& child : node.children(element))
        for (std::string& piece : gf_splitAtComma(child.attribute(attribute).as_string()))
            set.insert(std::move(piece));
    if (set.empty())
        throw orv::UserErrorException(
            61, fmt::format("In XML file section [{}], element [{}], attribute [{}] is empty.", section,
                            element, attribute));
}

void lf_readTypeSet(const pugi::xml_document& doc, const char* section, std::set<std::string>& set,
                    const char* element) {
    // Reads into a fresh set and moves it in only on success, so a throw leaves the previous set
    // untouched and a second read replaces rather than merges.
    std::set<std::string> fresh;
    lf_readDbaseList(doc, section, fresh, element, "types");
    set = std::move(fresh);
}

void lf_readCodeSet(const pugi::xml_document& doc, const char* section, std::set<std::string>& set) {
    // Unlike the type sets, codes go directly into the existing set, so reading twice merges them.
    lf_readDbaseList(doc, section, set, "ICAO", "codes");
}

void lf_readThirdParties(const pugi::xml_document& doc, const char* section,
                         std::vector<ThirdPartyPublisher>& list, const char* element) {
    for (const pugi::xml_node& child : gf_rootChild(doc, section).children(element))
        list.push_back(ThirdPartyPublisher{child.attribute("pub").as_string(),
                                           gf_splitAtComma(child.attribute("arpts").as_string())});
}

void lf_readSimilarLists(const pugi::xml_document& doc) {
    dbase.similarLists.reserve(64);
    for (const pugi::xml_node& child : gf_rootChild(doc, "similar_types").children("similar")) {
        // Each similar-types list is sorted on its own; the order of the lists follows the file.
        std::vector<std::string> types = gf_splitAtComma(child.attribute("types").as_string());
        std::sort(types.begin(), types.end());
        dbase.similarLists.push_back(std::move(types));
    }
    dbase.similarLists.shrink_to_fit();
}

void lf_readPublishers(const pugi::xml_document& doc) {
    dbase.publisherLists.reserve(640);
    std::vector<std::string> texts;
    for (const pugi::xml_node& child : gf_rootChild(doc, "publishers").children("pub"))
        texts.emplace_back(child.attribute("names").as_string());
    // Sorting the raw names attributes and removing duplicates before splitting drops identical
    // entries. It also orders the lists by their raw text rather than by file order, while within
    // each list the first piece stays first.
    std::sort(texts.begin(), texts.end());
    texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
    for (const std::string& text : texts)
        dbase.publisherLists.push_back(gf_splitAtComma(text));
    dbase.publisherLists.shrink_to_fit();
    gf_log(fmt::format("{} publishers read", dbase.publisherLists.size()));
}

void lf_readWingspans(const pugi::xml_document& doc) {
    bool anyValid = false;
    for (const pugi::xml_node& child : gf_rootChild(doc, "wingspans").children("wingspan")) {
        const std::string type = child.attribute("type").as_string();
        if (type.empty() || !dbase.aircrafts.contains(type)) {
            gf_logError(fmt::format("wingspan model {} is not valid, skipped", type));
            continue;
        }
        anyValid = true;
        // Metres are halved and converted to nautical miles, so a 36-metre span stores 18 metres
        // expressed in nautical miles; a missing meters attribute gives 0.0.
        const double halfSpan = child.attribute("meters").as_double(0.0) * halfSpanNmPerMeter;
        dbase.wingspans.emplace(type, halfSpan);
        dbase.largestHalfSpan = std::max(dbase.largestHalfSpan, halfSpan);
    }
    // With no valid wingspan, categoryHalfSpans keeps its defaults and largestHalfSpan stays as it
    // was.
    if (!anyValid) return;
    std::array<double, sizeCategoryCount> sums{};
    std::array<std::uint32_t, sizeCategoryCount> counts{};
    // Averages the stored half-spans per size category, indexed by the category's value. For
    // example, two Heavy types at 0.010 and 0.014 nm give 0.012 for Heavy, and a category with no
    // listed type keeps its default.
    for (const auto& [type, halfSpan] : dbase.wingspans) {
        const auto index = static_cast<std::size_t>(gf_sizeCategoryOf(type));
        counts[index] += 1;
        sums[index] += halfSpan;
    }
    for (std::size_t i = 0; i < sizeCategoryCount; ++i)
        if (counts[i] > 0) dbase.categoryHalfSpans[i] = sums[i] / counts[i];
}

void lf_readFixes(const pugi::xml_document& doc) {
    for (const pugi::xml_node& child : gf_rootChild(doc, "fixes").children("fx")) {
        const std::string wrong = child.attribute("wro").as_string();
        const std::string correct = child.attribute("cor").as_string();
        // A fix whose correct type is not a known aircraft is skipped. When a wrong type is listed
        // twice, the first fix stays and the second is logged.
        if (correct.empty() || !dbase.aircrafts.contains(correct)) {
            gf_logError(fmt::format("wrong fix {} -> {}, the latter is not valid", wrong, correct));
            continue;
        }
        if (!dbase.fixes.emplace(wrong, correct).second)
            gf_logError(fmt::format("wrong part of fix: '{}', already exists, skipped", wrong));
    }
}

void lf_readRegistrations(const pugi::xml_document& doc) {
    // Cleared first, so a second read replaces the registrations; a registration listed twice
    // keeps its first record.
    dbase.registrations.clear();
    for (const pugi::xml_node& child : gf_rootChild(doc, "dbase").children("db")) {
        const std::string reg = child.attribute("reg").as_string();
        RegRecord record{child.attribute("airl").as_string(), child.attribute("type").as_string(),
                         child.attribute("opr").as_string(), child.attribute("cargo").as_bool(false)};
        if (!dbase.registrations.emplace(reg, std::move(record)).second)
            gf_logError(fmt::format("regcode {} already exists", reg));
    }
}

void lf_readSections(const pugi::xml_document& doc) {
    lf_readTypeSet(doc, "aircrafts", dbase.aircrafts, "aircraft");
    lf_readTypeSet(doc, "high_performance", dbase.high_performance, "hpf");
    lf_readTypeSet(doc, "heavy", dbase.heavy, "hvy");
    lf_readTypeSet(doc, "large", dbase.large, "lar");
    lf_readTypeSet(doc, "buzjet", dbase.buzjet, "bzj");
    lf_readTypeSet(doc, "rotorcraft", dbase.rotorcraft, "rot");
    lf_readTypeSet(doc, "cargo_types", dbase.cargo_types, "cargo_type");
    lf_readSimilarLists(doc);
    lf_readCodeSet(doc, "ICAO_airlines", dbase.ICAO_airlines);
    lf_readCodeSet(doc, "cargo_operators", dbase.cargo_operators);
    lf_readPublishers(doc);
    lf_readWingspans(doc);
    lf_readFixes(doc);
    // simaddons20 goes through the throwing list reader and so must not be empty, while the two
    // third-party lists may be.
    lf_readDbaseList(doc, "simaddons20", dbase.simaddons20, "simaddon20", "arpts");
    dbase.thirdparties20.reserve(600);
    lf_readThirdParties(doc, "thirdparties20", dbase.thirdparties20, "thirdpartie20");
    dbase.thirdparties24.reserve(300);
    lf_readThirdParties(doc, "thirdparties24", dbase.thirdparties24, "thirdpartie24");
    lf_readRegistrations(doc);
}

} // namespace

bool gf_readDbase() {
    const std::filesystem::path encPath = refdataInputFolder() / "dbase.enc";
    const std::filesystem::path xmlPath = refdataInputFolder() / "dbase.xml";
    if (!std::filesystem::exists(encPath))
        throw std::runtime_error(fmt::format("{} not available", encPath.string()));
    // gf_streamDecrypt removes any partial plain file itself on failure, so only the encrypted
    // file remains when this throws.
    if (!gf_streamDecrypt(encPath, xmlPath))
        throw std::runtime_error(fmt::format("{} stream decrypt failed", encPath.string()));

    pugi::xml_document doc;
    const pugi::xml_parse_result result = doc.load_file(xmlPath.c_str());
    // The decrypted plain text does not stay on disk on any path: it is removed before returning
    // false, before a section exception passes on, and after a successful read.
    if (!result) {
        gf_logError(fmt::format("'{}' not read because of {}", xmlPath.string(), result.description()));
        gf_removeIfExists(xmlPath);
        return false;
    }
    try {
        lf_readSections(doc);
    } catch (...) {
        gf_removeIfExists(xmlPath);
        throw;
    }
    gf_logAndFlush(fmt::format("{} dbase records read", dbase.registrations.size()));
    gf_removeIfExists(xmlPath);
    return true;
}

void gf_resetDbase() {
    // Assigns a fresh Dbase, which restores categoryHalfSpans to its defaults and largestHalfSpan
    // to 0.0.
    dbase = Dbase{};
}

SizeCategory gf_sizeCategoryOf(std::string_view type) {
    const std::string key(type);
    // The checks run in this order, so a type in several sets takes the first match; a type in
    // both large and heavy is Large. The key is copied into a std::string because the sets look up
    // std::string keys.
    if (dbase.large.contains(key)) return SizeCategory::Large;
    if (dbase.heavy.contains(key)) return SizeCategory::Heavy;
    if (dbase.buzjet.contains(key)) return SizeCategory::Buzjets;
    if (dbase.rotorcraft.contains(key)) return SizeCategory::Rotorcraft;
    if (dbase.high_performance.contains(key)) return SizeCategory::HighPerf;
    return SizeCategory::Light;
}
