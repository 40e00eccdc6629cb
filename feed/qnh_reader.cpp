// The QNH datagram: a JSON object with the key "QNH", in hectopascals or hundredths of an inch of
// mercury, published as whole hectopascals within 900..1100.

#include "feed/qnh_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <gsl/narrow>
#include <nlohmann/json.hpp>

#include "core/log.h"
#include "core/outside_text.h"
#include "feed/feed_state.h"

namespace {

constexpr std::int32_t minQnh = 900;
constexpr std::int32_t maxQnh = 1100;
// A value above maxQnh is taken as hundredths of an inch of mercury: 2992 × 0.33865307 = 1013.25,
// published as 1013.
constexpr double hpaPerHundredthInHg = 0.33865307;

// A rounded value as a 32-bit integer; gsl::narrowing_error when it does not fit.
std::int32_t lf_toInt32(double rounded) {
    // Written as a negated range test, so NaN fails too (every comparison with NaN is false). A
    // cast out of range would be undefined.
    if (!(rounded >= static_cast<double>(std::numeric_limits<std::int32_t>::min()) &&
          rounded <= static_cast<double>(std::numeric_limits<std::int32_t>::max())))
        throw gsl::narrowing_error();
    return static_cast<std::int32_t>(rounded);
}

} // namespace

QnhReader qnhReader;

void QnhReader::onStopped() {
    gf_log("QNH Reader has stopped");
}

void QnhReader::onDatagram() {
    try {
        const auto doc = nlohmann::json::parse(data_.begin(), data_.end());
        // at() on a non-object throws a type error. That error is logged by the catch below, while
        // a missing key in an object takes the "no QNH" path.
        if (!doc.is_object()) (void)doc.at("QNH"); // reports a document that is not an object
        const auto it = doc.find("QNH");
        if (it == doc.end() || it->is_null() || ((it->is_object() || it->is_array()) && it->empty())) {
            logLimited("no QNH", "no QNH " + gf_outsideText(data_));
            return;
        }

        std::int32_t q = 0;
        if (it->is_number_unsigned()) {
            // gsl::narrow throws narrowing_error when the value does not fit, and the catch below
            // logs it.
            q = gsl::narrow<std::int32_t>(it->get<std::uint64_t>());
        } else if (it->is_number_integer()) {
            q = gsl::narrow<std::int32_t>(it->get<std::int64_t>());
        } else if (it->is_number_float()) {
            const double value = it->get<double>();
            // Beyond the float range the conversion itself would be undefined.
            if (!(std::fabs(value) <= std::numeric_limits<float>::max())) throw gsl::narrowing_error();
            // The value is rounded after it is converted to float, not at double precision.
            q = lf_toInt32(std::round(static_cast<float>(value)));
        } else if (it->is_string()) {
            const auto& text = it->get_ref<const std::string&>();
            // from_chars reads leading digits only, so "1013.5" gives 1013. A leading space or "+"
            // fails, as does a number beyond int32.
            const auto result = std::from_chars(text.data(), text.data() + text.size(), q);
            if (result.ec != std::errc()) {
                logLimited("QNH string parse error",
                           "QNH string parse error: " + gf_outsideText(fmt::format("{} in {}", text, data_)),
                           true);
                return;
            }
        } else {
            logLimited("no QNH", "no QNH " + gf_outsideText(data_));
            return;
        }

        // Example: 5000 gives round(1693.27) = 1693, then the clamp makes it 1100; 850 clamps to
        // 900.
        if (q > maxQnh) q = lf_toInt32(std::round(q * hpaPerHundredthInHg));
        q = std::clamp(q, minQnh, maxQnh);
        // A repeated 1013 is still published: after a reset, lastQnh is 1013 while the shown QNH
        // is 0, so this brings the status back.
        if (q == lastQnh.load() && q != 1013) return;

        lastQnh.store(q);
        currentQnh.exchange(q);
        feedStatus.qnh.store(q);
        std::int32_t noData = readerNoData;
        // Only readerNoData becomes readerFlowing; a stopped status is left as it is.
        feedStatus.qnhStatus.compare_exchange_strong(noData, readerFlowing);
        gf_feedHooks().repaintCounts();
    } catch (const std::exception& e) {
        // Parse, type and narrowing errors are logged, throttled, with the datagram, and the
        // published QNH stays as it was.
        logLimited("Exception", "Exception " + gf_outsideText(fmt::format("{}, in {}", e.what(), data_)));
    }
}
