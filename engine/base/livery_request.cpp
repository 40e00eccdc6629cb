/*
 * Copies the record's five match fields and the log text into a new request; its other fields keep
 * their defaults.
 */
#include "engine/base/livery_request.h"

LiveryAircraft gf_liveryRequestOf(const AcData& ac, std::string_view logText) {
    LiveryAircraft request;
    request.airl = ac.airl;
    request.type = ac.type;
    request.reg = ac.reg;
    request.sizeCat = ac.sizeCat;
    request.cargo = ac.cargo;
    request.logText = logText;
    return request;
}
