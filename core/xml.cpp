/*
 * Writes and reads the MetaData header under root > meta, reads and appends name/value parameters
 * under root > parameters, and saves a document with an XML declaration through the atomic file
 * writer. Readers and writers share one layout: each entry is an element with "name" and "value"
 * attributes, looked up under root when the document has a root element and otherwise directly
 * under the node. Each append helper returns false as soon as a node or attribute cannot be added,
 * so a false result may leave a partly written element behind. gf_appendAttributeText builds
 * escaped attribute text into a string by itself, without a document.
 */
#include "core/xml.h"

#include "core/file_io.h"
#include "core/log.h"
#include "core/timeutil.h"
#include "core/version.h"

#include <array>
#include <string>
#include <utility>

#include <fmt/format.h>

namespace {

// Gathers the whole serialized document in memory so it can be handed to the atomic writer in one
// piece.
class StringWriter : public pugi::xml_writer {
public:
    std::string text;
    void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
};

// Returns a null node when the parameters section or the key is missing; with duplicate names the
// first one wins.
pugi::xml_node findParameter(const pugi::xml_node& doc, std::string_view key) {
    const auto parameters = gf_rootChild(doc, "parameters");
    if (!parameters) return {};
    for (auto p : parameters.children("parameter"))
        if (key == p.attribute("name").as_string()) return p;
    return {};
}

} // namespace

// Kind 3 gives "v56" and no MSFS text, 1 gives "2020", and every other kind (0 and negatives among
// them) gives "2024".
void MetaData::setSim(std::int32_t kind) {
    sim = kind;
    if (kind == 3) {
        p3d = "v56";
        msfs.clear();
    } else {
        p3d.clear();
        msfs = kind == 1 ? "2020" : "2024";
    }
}

bool lf_appendInfo(pugi::xml_node meta, std::string_view name, std::string_view value) {
    auto info = meta.append_child("info");
    if (!info) return false;
    return gf_appendAttribute(info, "name", name) && gf_appendAttribute(info, "value", value);
}

// An existing root is reused, but a new meta element is appended on every call, so two calls leave
// two meta elements and the reader takes the first.
bool gf_writeMetaData(pugi::xml_node node, const MetaData& meta) {
    auto root = node.child("root");
    if (!root) root = node.append_child("root");
    if (!root) return false;
    auto metaNode = root.append_child("meta");
    if (!metaNode) return false;
    bool ok = lf_appendInfo(metaNode, "author", gf_productName) &&
              lf_appendInfo(metaNode, "version", meta.version) &&
              lf_appendInfo(metaNode, "date", gf_utcDateNow()) &&
              lf_appendInfo(metaNode, "copyright", gf_copyrightText) &&
              lf_appendInfo(metaNode, "sim", fmt::format("{}", meta.sim));
    // Only a sim kind of 0 or less gets the extra entry; the P3D branch writes "v56" whatever text
    // p3d holds.
    if (ok && meta.sim <= 0) {
        ok = meta.p3d.empty() ? lf_appendInfo(metaNode, "MSFS", meta.msfs)
                              : lf_appendInfo(metaNode, "P3D", "v56");
    }
    return ok;
}

std::optional<MetaData> gf_readMetaData(pugi::xml_node node, bool acceptWithoutSim) {
    const auto root = node.child("root");
    const auto meta = (root ? root : node).child("meta");
    if (!meta) return std::nullopt;

    MetaData result;
    enum Seen { author, version, date, p3d, msfs, sim, copyright, count };
    std::array<bool, count> seen{};
    // True only the first time a name is met, so a later duplicate is ignored: of two "version"
    // entries, the first one's value is kept.
    const auto firstOf = [&](Seen which) { return !std::exchange(seen[which], true); };

    for (auto info : meta.children("info")) {
        const std::string_view name = info.attribute("name").as_string();
        const auto value = info.attribute("value");
        if (name == "copyright") {
            if (!firstOf(copyright)) continue;
            if (std::string_view(value.as_string()).empty()) {
                gf_logError("no copyright info in the file?");
                return std::nullopt;
            }
        } else if (name == "author") {
            if (firstOf(author)) result.author = value.as_string();
        } else if (name == "version") {
            if (firstOf(version)) result.version = value.as_string();
        } else if (name == "date") {
            if (firstOf(date)) result.date = value.as_string();
        } else if (name == "P3D") {
            if (firstOf(p3d)) result.p3d = value.as_string();
        } else if (name == "MSFS") {
            if (firstOf(msfs)) result.msfs = value.as_string();
        } else if (name == "sim") {
            // A value that is not a number reads as 0 and still counts as a seen sim entry.
            if (firstOf(sim)) result.sim = value.as_int(0);
        }
    }
    if (!seen[copyright]) return std::nullopt;
    // Any one of sim, P3D or MSFS passes; their values are not compared with one another.
    if (!acceptWithoutSim && !seen[sim] && !seen[p3d] && !seen[msfs]) return std::nullopt;
    return result;
}

bool gf_prependXmlDeclaration(pugi::xml_document& doc, const std::filesystem::path& path,
                              std::error_code* error) {
    pugi::xml_node declaration;
    // Only the first declaration is reused; a new one is prepended, so it comes before every other
    // child.
    for (auto child : doc.children()) {
        if (child.type() == pugi::node_declaration) {
            declaration = child;
            break;
        }
    }
    if (!declaration) declaration = doc.prepend_child(pugi::node_declaration);
    if (!declaration) {
        if (error) *error = std::make_error_code(std::errc::not_enough_memory);
        return false;
    }
    // The attributes are created first so that set_value below finds them; values already present
    // are overwritten.
    for (const char* name : {"version", "encoding"})
        if (!declaration.attribute(name)) declaration.append_attribute(name);
    declaration.attribute("version").set_value("1.0");
    declaration.attribute("encoding").set_value("UTF-8");

    StringWriter writer;
    doc.save(writer, "  ", pugi::format_default, pugi::encoding_utf8);
    // The result and `error` come from the atomic writer; nothing reaches the file when
    // serialization is done in memory first.
    return gf_writeFileAtomically(path, writer.text, error);
}

std::string gf_attributeString(pugi::xml_node node, const char* name) {
    return node.attribute(name).as_string();
}

bool gf_appendAttribute(pugi::xml_node node, std::string_view name, std::string_view value) {
    // The views are copied into strings because the library takes NUL-terminated names and values.
    auto attr = node.append_attribute(std::string(name).c_str());
    if (!attr) return false;
    return attr.set_value(std::string(value).c_str());
}

bool gf_appendBoolAttribute(pugi::xml_node node, std::string_view name, bool value) {
    return gf_appendAttribute(node, name, value ? "true" : "false");
}

pugi::xml_node gf_rootChild(const pugi::xml_node& doc, const char* section) {
    const auto root = doc.child("root");
    return (root ? root : doc).child(section);
}

std::optional<bool> gf_readBoolParameter(const pugi::xml_node& doc, std::string_view key) {
    const auto p = findParameter(doc, key);
    if (!p) return std::nullopt;
    return p.attribute("value").as_bool(false);
}

std::optional<int> gf_readIntParameter(const pugi::xml_node& doc, std::string_view key) {
    const auto p = findParameter(doc, key);
    if (!p) return std::nullopt;
    return p.attribute("value").as_int(0);
}

std::optional<std::string> gf_readStringParameter(const pugi::xml_node& doc, std::string_view key) {
    const auto p = findParameter(doc, key);
    if (!p) return std::nullopt;
    return gf_attributeString(p, "value");
}

namespace {

bool appendParameter(pugi::xml_node parameters, std::string_view key, std::string_view value) {
    auto p = parameters.append_child("parameter");
    if (!p) return false;
    return gf_appendAttribute(p, "name", key) && gf_appendAttribute(p, "value", value);
}

} // namespace

bool gf_appendBoolParameter(pugi::xml_node parameters, std::string_view key, bool value) {
    auto p = parameters.append_child("parameter");
    if (!p) return false;
    return gf_appendAttribute(p, "name", key) && gf_appendBoolAttribute(p, "value", value);
}

bool gf_appendIntParameter(pugi::xml_node parameters, std::string_view key, std::int64_t value) {
    return appendParameter(parameters, key, fmt::format("{}", value));
}

bool gf_appendStringParameter(pugi::xml_node parameters, std::string_view key, std::string_view value) {
    return appendParameter(parameters, key, value);
}

// Stops at the first NUL. Example: a tab (9) becomes "&#09;", a line feed (10) "&#10;"; '>' and
// the apostrophe pass through unchanged.
void gf_appendAttributeText(std::string& out, std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '\0':
            return;
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            // Comparing the unsigned byte keeps bytes of 128 and above out of this branch, so
            // UTF-8 sequences are copied as they are.
            if (byte < 32) {
                out += "&#";
                out += static_cast<char>('0' + byte / 10);
                out += static_cast<char>('0' + byte % 10);
                out += ';';
            } else {
                out += c;
            }
        }
    }
}
