#pragma once
// Tables keyed by text, and title views: the types that the livery tables and the registration tables
// share.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// Hash of texts that also finds std::string keys by std::string_view without a copy.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
        return std::hash<std::string_view>{}(text);
    }
};
template <class Value> using TextMap = std::unordered_map<std::string, Value, TextHash, std::equal_to<>>;
using TextSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;

// A title view: a non-owning view of a title owned by `airlineLiveries`.
using TitleView = std::string_view;
using TitleViews = std::vector<TitleView>;
