/*
 * Keeps the list of scanned liveries, orders it by airline, type and title, and saves it to or
 * loads it from an XML file. The writer lets pugixml lay out the metadata header and an empty
 * liveries element, then splices the hand-formatted liv elements into that text and saves it
 * atomically. The reader empties the list, reads every element under root > liveries (airl, type
 * and title required), and sorts the result, throwing when the file yields no livery.
 */
#include "liveries/livery_data.h"

#include "core/file_io.h"
#include "core/hooks.h"
#include "core/log.h"
#include "core/program_paths.h"
#include "core/version.h"
#include "core/xml.h"

#include "platform/os/folders.h"

#include <fmt/format.h>
#include <pugixml.hpp>

#include <string_view>
#include <system_error>

std::list<LiveryData> scannedLiveries;

// std::string comparison, so the order is byte order: "ZZZ" sorts after every upper-case code but
// before any lower-case one.
bool gf_liveryLess(const LiveryData& a, const LiveryData& b) {
    if (a.airl != b.airl) return a.airl < b.airl;
    if (a.type != b.type) return a.type < b.type;
    return a.title < b.title;
}

void gf_sortLiveries(std::list<LiveryData>& liveries) {
    // std::list::sort is stable, so liveries with equal airline, type and title keep their
    // relative order.
    liveries.sort(gf_liveryLess); // stable
}

std::filesystem::path gf_liveriesScannedPath() {
    return os::inWorkingFolder(outputFolder / "LiveriesScanned.xml");
}

namespace {

std::int32_t lf_simulatorKind() {
    const auto& is2020 = gf_coreHooks().simulatorIs2020;
    // With no hook set, or one that returns true, the kind is 1; only a hook returning false gives
    // 2.
    return (!is2020 || is2020()) ? 1 : 2;
}

} // namespace

namespace {

// Collects pugixml's output in memory so the livery list can be spliced into the text before it is
// written.
class TextWriter : public pugi::xml_writer {
public:
    void write(const void* data, std::size_t size) override {
        text.append(static_cast<const char*>(data), size);
    }
    std::string text;
};

// Appends ` name="value"`, the value escaped by gf_appendAttributeText; the leading space
// separates it from the element name or the previous attribute.
void lf_appendAttribute(std::string& out, std::string_view name, std::string_view value) {
    out += ' ';
    out += name;
    out += "=\"";
    gf_appendAttributeText(out, value);
    out += '"';
}

} // namespace

bool lf_writeScannedLiveries(const std::filesystem::path& path, std::error_code* error) {
    if (error != nullptr) error->clear();
    // An empty list leaves any existing file untouched.
    if (scannedLiveries.empty()) return true;
    pugi::xml_document doc;
    MetaData meta;
    meta.version = gf_programVersion.toString();
    meta.setSim(lf_simulatorKind());
    gf_writeMetaData(doc, meta);
    // The list has to go under root, so without root there is nothing to splice into.
    pugi::xml_node root = doc.child("root");
    if (!root) {
        gf_logError(fmt::format("{}: no root element, nothing saved", path.string()));
        if (error != nullptr) *error = std::make_error_code(std::errc::invalid_argument);
        return false;
    }
    // The list of liveries is formatted straight into the text, as the XML writer would lay it out:
    // building and saving a document of 20,000 elements took about 10 % of a warm scan.
    root.append_child("liveries");
    pugi::xml_node declaration = doc.prepend_child(pugi::node_declaration);
    declaration.append_attribute("version").set_value("1.0");
    declaration.append_attribute("encoding").set_value("UTF-8");
    TextWriter writer;
    doc.save(writer, "  ", pugi::format_default, pugi::encoding_utf8);
    constexpr std::string_view emptyList = "  <liveries />\n";
    // rfind takes the last match, which is the element just appended as root's last child.
    const std::size_t listAt = writer.text.rfind(emptyList);
    std::string liveries = "  <liveries>\n";
    // Roughly 96 bytes per liv line: 20,000 liveries reserve about 1.9 MB.
    liveries.reserve(scannedLiveries.size() * 96);
    for (const LiveryData& livery : scannedLiveries) {
        liveries += "    <liv";
        lf_appendAttribute(liveries, "airl", livery.airl);
        lf_appendAttribute(liveries, "type", livery.type);
        // cargo only when true and atcid only when not empty; the reader defaults both when
        // absent.
        if (livery.cargo) lf_appendAttribute(liveries, "cargo", "true");
        lf_appendAttribute(liveries, "title", livery.title);
        if (!livery.atcid.empty()) lf_appendAttribute(liveries, "atcid", livery.atcid);
        liveries += " />\n";
    }
    liveries += "  </liveries>\n";
    writer.text.replace(listAt, emptyList.size(), liveries);
    std::error_code cause;
    if (!gf_writeFileAtomically(path, writer.text, &cause)) {
        gf_logError(fmt::format("Could not save {} liveries in {}: {}", scannedLiveries.size(), path.string(),
                                cause.message()));
        if (error != nullptr) *error = cause;
        return false;
    }
    gf_log(fmt::format("{} liveries in {}", scannedLiveries.size(), path.string()));
    return true;
}

void lf_readScannedLiveries(const std::filesystem::path& path) {
    // A throw partway through leaves the records already read in the list.
    scannedLiveries.clear();

    pugi::xml_document doc;
    // A missing file and one that does not parse both give error 51.
    if (!doc.load_file(path.c_str()))
        throw orv::UserErrorException(51, fmt::format("File {} not found", path.string()));
    (void)gf_readMetaData(doc); // the header is not needed here

    const pugi::xml_node root = doc.child("root");
    // A file without root is not rejected here; it ends with an empty list and error 533.
    if (root) {
        const pugi::xml_node liveries = root.child("liveries");
        if (!liveries)
            throw orv::UserErrorException(
                52, fmt::format("{} does not contain a <liveries> section", path.string()));
        for (const pugi::xml_node liv : liveries.children()) {
            // Comments and text nodes are skipped; any element, whatever its name, is read as a
            // livery.
            if (liv.type() != pugi::node_element) continue;
            LiveryData livery;
            for (const auto& [name, field] :
                 {std::pair{"airl", &livery.airl}, std::pair{"type", &livery.type},
                  std::pair{"title", &livery.title}}) {
                const pugi::xml_attribute attribute = liv.attribute(name);
                if (!attribute)
                    throw orv::UserErrorException(
                        999, fmt::format("Missing required attribute '{}' in <{}>", name, liv.name()));
                *field = attribute.as_string();
            }
            // Absent attributes give "" and false; priority stays 0.
            livery.atcid = liv.attribute("atcid").as_string();
            livery.cargo = liv.attribute("cargo").as_bool();
            scannedLiveries.push_back(std::move(livery));
        }
    }
    if (scannedLiveries.empty())
        throw orv::UserErrorException(533, fmt::format("{} does not contain liveries", path.string()));
    if (scannedLiveries.size() > 1) gf_sortLiveries(scannedLiveries);
    gf_log(fmt::format("{} liveries read from {}", scannedLiveries.size(), path.string()));
}
