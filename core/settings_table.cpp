// The table of every setting: keys, defaults, bounds, choice lists and controls, and the registries.
// Within this file the choice lists are built first, then the settings that copy them, then the
// registries; keep that order.

#include "core/parameters.h"
#include "core/settings.h"
#include "core/units.h"

#include <initializer_list>

namespace {

// Counts from first up to last in steps of step, including last only when a step lands on it
// exactly; step must be positive or the loop never ends. Example: (0, 100, 5) gives the 21 values
// 0, 5, … 100, and (18000, 48000, 3000) gives the 11 values 18000, 21000, … 48000.
std::vector<std::int32_t> lf_steps(std::int32_t first, std::int32_t last, std::int32_t step) {
    std::vector<std::int32_t> list;
    for (std::int32_t v = first; v <= last; v += step)
        list.push_back(v);
    return list;
}

// The nine heights 2000 to 18000 in steps of 2000, then 36000 and 48000. That makes eleven values,
// still in the ascending order NumericChoiceParameter requires, so AIRP_HEIGHT gets min 2000 and
// max 48000.
std::vector<std::int32_t> lf_airportHeights() {
    auto list = lf_steps(2000, 18000, 2000);
    list.push_back(36000);
    list.push_back(48000);
    return list;
}

} // namespace

// ---- Choice lists ---------------------------------------------------------------------------------

const std::vector<std::string> simChoices{"MSFS 2020", "MSFS 2024"};

// Every ordering of every non-empty subset of the four AI traffic packages: the subsets by size
// (four, three, two, one), each subset's orderings in alphabetical order of the name sequence.
const std::vector<std::string> aiPackageOrders{
    "AIG, FSLTL, JF, MTL",
    "AIG, FSLTL, MTL, JF",
    "AIG, JF, FSLTL, MTL",
    "AIG, JF, MTL, FSLTL",
    "AIG, MTL, FSLTL, JF",
    "AIG, MTL, JF, FSLTL",
    "FSLTL, AIG, JF, MTL",
    "FSLTL, AIG, MTL, JF",
    "FSLTL, JF, AIG, MTL",
    "FSLTL, JF, MTL, AIG",
    "FSLTL, MTL, AIG, JF",
    "FSLTL, MTL, JF, AIG",
    "JF, AIG, FSLTL, MTL",
    "JF, AIG, MTL, FSLTL",
    "JF, FSLTL, AIG, MTL",
    "JF, FSLTL, MTL, AIG",
    "JF, MTL, AIG, FSLTL",
    "JF, MTL, FSLTL, AIG",
    "MTL, AIG, FSLTL, JF",
    "MTL, AIG, JF, FSLTL",
    "MTL, FSLTL, AIG, JF",
    "MTL, FSLTL, JF, AIG",
    "MTL, JF, AIG, FSLTL",
    "MTL, JF, FSLTL, AIG",
    "AIG, FSLTL, JF",
    "AIG, JF, FSLTL",
    "FSLTL, AIG, JF",
    "FSLTL, JF, AIG",
    "JF, AIG, FSLTL",
    "JF, FSLTL, AIG",
    "AIG, FSLTL, MTL",
    "AIG, MTL, FSLTL",
    "FSLTL, AIG, MTL",
    "FSLTL, MTL, AIG",
    "MTL, AIG, FSLTL",
    "MTL, FSLTL, AIG",
    "AIG, JF, MTL",
    "AIG, MTL, JF",
    "JF, AIG, MTL",
    "JF, MTL, AIG",
    "MTL, AIG, JF",
    "MTL, JF, AIG",
    "FSLTL, JF, MTL",
    "FSLTL, MTL, JF",
    "JF, FSLTL, MTL",
    "JF, MTL, FSLTL",
    "MTL, FSLTL, JF",
    "MTL, JF, FSLTL",
    "AIG, FSLTL",
    "FSLTL, AIG",
    "AIG, JF",
    "JF, AIG",
    "AIG, MTL",
    "MTL, AIG",
    "FSLTL, JF",
    "JF, FSLTL",
    "FSLTL, MTL",
    "MTL, FSLTL",
    "JF, MTL",
    "MTL, JF",
    "AIG",
    "FSLTL",
    "JF",
    "MTL",
};

// CALLSIGN_2_OBJECTID copies this pointer when it is constructed, and the globals of one file are
// built in the order they are defined, so the list must come first. The setting shares the list
// rather than copying its entries, so a later replace shows up in its next fillCombo. The single
// empty entry matches the setting's empty default, and the test reset restores both.
const std::shared_ptr<SharedChoiceList> callsign2ObjectIdChoices =
    std::make_shared<SharedChoiceList>(std::vector<std::string>{""});

namespace {

// Depths 1 to 4. MATCHING_DEPTH's default 4 is the last choice, so it is also the max.
const std::vector<std::int32_t> matchingDepthChoices{1, 2, 3, 4};
// Nautical miles, so RANGE runs from 2 to 100; its default 40 is the choice at index 15.
const std::vector<std::int32_t> rangeChoices{2,  3,  4,  5,  6,  8,  10, 12, 14, 16,
                                             18, 20, 25, 30, 35, 40, 50, 65, 80, 100};
// 18000, 21000, … 48000: eleven heights, the last of which is AR_ABOVE_HEIGHT's default.
const std::vector<std::int32_t> arAboveHeightChoices = lf_steps(18000, 48000, 3000);
// MAX_PARK_SEL and MAX_LIVE_SEL each copy this list into their own choices. Both get min 0 and max
// 500, and both default to the last entry.
const std::vector<std::int32_t> maxSelChoices{0, 10, 25, 50, 75, 100, 500};
const std::vector<std::int32_t> airpRangeChoices{5, 10, 15, 20, 25, 30};
// AIRP_HEIGHT's default 18000 is the ninth of these eleven heights.
const std::vector<std::int32_t> airpHeightChoices = lf_airportHeights();
// The 21 values 0, 5, … 100 for parking_percentage, whose default 30 is the seventh.
const std::vector<std::int32_t> parkingPercentageChoices = lf_steps(0, 100, 5);
// Every entry is a whole multiple of 0.5 and so exact in binary, which lets
// FloatChoiceParameter::choiceIndex find a value by exact comparison. The default 24.0 is the last
// entry.
const std::vector<float> maxFitHoursChoices{0.5f, 1.0f, 1.5f, 2.0f, 2.5f,  3.0f,  3.5f,  4.0f,  4.5f,  5.0f,
                                            6.0f, 7.0f, 8.0f, 9.0f, 10.0f, 12.0f, 15.0f, 18.0f, 21.0f, 24.0f};

} // namespace

// ---- Check boxes ----------------------------------------------------------------------------------

CheckBoxParameter ALWAYS_ON_TOP("ALWAYS_ON_TOP", false, 0x8003, 147);
// Each control id in this file is distinct, since a control is told apart by the id of its command
// notifications. Equal y values put controls on one row: every control at 203 shares a row with
// MATCHING_DEPTH.
CheckBoxParameter GUID_CHANGES("GUID_CHANGES", true, 0x8005, 203);
CheckBoxParameter AEROWINX("AEROWINX", false, 0x8006, 203);
CheckBoxParameter NAV_LIGHTS_WHILE_PARKED("NAV_LIGHTS_WHILE_PARKED", true, 0x8008, 175);
CheckBoxParameter SCAN_LIVERIES("SCAN_LIVERIES", true, 0x801e, 147);
CheckBoxParameter LIG_AUTOMATIC("LIG_AUTOMATIC", true, 0x801f, 147);
CheckBoxParameter LIG_PRIORITIZE("LIG_PRIORITIZE", true, 0x8020, 147);
CheckBoxParameter SCAN_AIRPORTS("SCAN_AIRPORTS", true, 0x8022, 175);
CheckBoxParameter LIGHT_AIRCRAFT("LIGHT_AIRCRAFT", true, 0x8029, 203);
CheckBoxParameter HELICOPTERS("HELICOPTERS", true, 0x802a, 203);
CheckBoxParameter HIGH_PERF_AIRCRAFT("HIGH_PERF_AIRCRAFT", true, 0x802b, 203);
CheckBoxParameter AUTO_RANGE("AUTO_RANGE", true, 0x8033, 231);
CheckBoxParameter AIRBORNE_ONLY("AIRBORNE_ONLY", false, 0x8035, 231);
CheckBoxParameter COLLISION_USER_AIR("COLLISION_USER_AIR", true, 0x8041, 287);
CheckBoxParameter COLLISION_USER_GND("COLLISION_USER_GND", true, 0x8042, 287);
CheckBoxParameter COLLISION_LIVE_PARKED_GND("COLLISION_LIVE_PARKED_GND", false, 0x8043, 287);
CheckBoxParameter STRAIGHT_PBS_ONLY("STRAIGHT_PBS_ONLY", false, 0x8057, 315);
CheckBoxParameter INITIAL_LOAD_ONLY("INITIAL_LOAD_ONLY", false, 0x8053, 371);
CheckBoxParameter PARK_SOFT("PARK_SOFT", false, 0x8054, 371);
CheckBoxParameter WEEK("WEEK", false, 0x8055, 371);

// ---- Yes/no without a control ---------------------------------------------------------------------

BoolParameter RANDOM("RANDOM", true);

// ---- Whole numbers without a control --------------------------------------------------------------

IntParameter CUSTOM_PARKING_PERCENTAGE("CUSTOM_PARKING_PERCENTAGE", -1, -1, 100);
// A stored position outside ±30000 is clamped to the nearer bound when it is read, e.g. 45000
// becomes 30000.
IntParameter MAIN_WINDOW_X("MAIN_WINDOW_X", 400, -30000, 30000);
IntParameter MAIN_WINDOW_Y("MAIN_WINDOW_Y", 20, -30000, 30000);
// The key carries a trailing colon, so the file entry is keyed "LAST_EPOCH_TIME:". Max is the
// largest int32, so clamping only lifts negative values to 0 and cuts larger 64-bit values down to
// 2147483647.
IntParameter LAST_EPOCH_TIME("LAST_EPOCH_TIME:", 0, 0, 2147483647);
// Clamping turns a stored 5 into 10 and a stored 5000 into 4000; the default 250 lies inside the
// range.
IntParameter HOLDING_THRESHOLD_METERS("HOLDING_THRESHOLD_METERS", 250, 10, 4000);
IntParameter MAX_HOLDING_MINUTES("MAX_HOLDING_MINUTES", 20, 1, 60);
// Default and max are both 47, so clamping any larger stored value gives back the default.
IntParameter MAX_FIT("MAX_FIT", 47, 0, 47);

// ---- Numbers chosen from a list -------------------------------------------------------------------

NumericChoiceParameter MATCHING_DEPTH("MATCHING_DEPTH", 4, matchingDepthChoices, 0x8028, 203);
// The default 40 also fixes rangeMeters' start value below. Keep the two equal, because the test
// reset rebuilds rangeMeters from this default.
NumericChoiceParameter RANGE("RANGE", 40, rangeChoices, 0x8032, 231);
NumericChoiceParameter AR_ABOVE_HEIGHT("AR_ABOVE_HEIGHT", 48000, arAboveHeightChoices, 0x8034, 231);
// Same list and default as MAX_LIVE_SEL, but each has its own control.
NumericChoiceParameter MAX_PARK_SEL("MAX_PARK_SEL", 500, maxSelChoices, 0x8050, 315);
NumericChoiceParameter MAX_LIVE_SEL("MAX_LIVE_SEL", 500, maxSelChoices, 0x8051, 315);
NumericChoiceParameter AIRP_RANGE("AIRP_RANGE", 20, airpRangeChoices, 0x8048, 343);
// This setting is listed in both intParameters and numericChoiceParameters.
NumericChoiceParameter AIRP_HEIGHT("AIRP_HEIGHT", 18000, airpHeightChoices, 0x8049, 343);
// This setting is in none of the registries, so the full load and save driven by them pass it by.
// The test reset names it on its own.
NumericChoiceParameter parking_percentage("parking_percentage", 30, parkingPercentageChoices, 0x8052, 371);
// MAX_FIT_FL is in no registry either.
FloatChoiceParameter MAX_FIT_FL("MAX_FIT_FL", 24.0f, maxFitHoursChoices, 0x8056, 371);

// 40 nautical miles, RANGE's default, converted with wholeMetresPerNm; the product is computed as
// unsigned 32-bit.
std::atomic<std::uint32_t> rangeMeters{40u * wholeMetresPerNm};
// Starts empty; reset() returns it to that state.
KeptRange keptRange;

// ---- Texts without a control ----------------------------------------------------------------------

StringParameter PROGRAM_VERSION("PROGRAM_VERSION", "");
StringParameter MSFS_INSTALL_PATH("MSFS_INSTALL_PATH", "");
// Kept as the text "10747" like every StringParameter, so any use as a number has to parse it.
StringParameter PORT_NUMBER("PORT_NUMBER", "10747");
StringParameter lfolder0("lfolder0", "");
StringParameter lfolder1("lfolder1", "");
StringParameter lfolder2("lfolder2", "");
StringParameter lfolder3("lfolder3", "");
StringParameter lfolder4("lfolder4", "");
StringParameter lfolder5("lfolder5", "");
StringParameter lfolder6("lfolder6", "");
StringParameter lfolder7("lfolder7", "");
StringParameter lfolder8("lfolder8", "");
StringParameter lfolder9("lfolder9", "");
StringParameter AIG_VERSION("AIG_VERSION", "");
StringParameter DBASE_VERSION("DBASE_VERSION", "");
StringParameter AIRPORTS_VERSION("AIRPORTS_VERSION", "");
StringParameter LIV_SCAN_VERSION("LIV_SCAN_VERSION", "");
StringParameter ADDONS_SCAN_VERSION("ADDONS_SCAN_VERSION", "");
StringParameter MYSIMADDON24_VERSION("MYSIMADDON24_VERSION", "");
StringParameter MSFS_2024_INSTALL_PATH("MSFS_2024_INSTALL_PATH", "");

// ---- Texts with an edit box -----------------------------------------------------------------------

EditStringParameter ALL_INSTALL_PATH("ALL_INSTALL_PATH", "", 0x8014, 119);
// Only BLOCK_CALLSIGN is in controlStringParameters. ALL_INSTALL_PATH is in no registry, and
// DESTINATION is only in stringParameters.
EditStringParameter BLOCK_CALLSIGN("BLOCK_CALLSIGN", "", 0x803c, 259);
EditStringParameter DESTINATION("DESTINATION", "", 0x8047, 343);

// ---- Texts chosen from a list ---------------------------------------------------------------------

StringChoiceParameter SIM_CHOICE("SIM_CHOICE", "MSFS 2020", simChoices, 0x8015, 119);
// The default is the first of the 64 orders, with all four packages. Although it has a control,
// this setting sits in stringParameters, not controlStringParameters.
StringChoiceParameter AI_PACKAGE_SELECTOR("AI_PACKAGE_SELECTOR", "AIG, FSLTL, JF, MTL", aiPackageOrders,
                                          0x8016, 147);
// Its empty default matches the shared list's single initial entry. This setting is in no
// registry.
SharedStringChoiceParameter CALLSIGN_2_OBJECTID("CALLSIGN_2_OBJECTID", "", callsign2ObjectIdChoices, 0x803f,
                                                259);

// ---- Push buttons ---------------------------------------------------------------------------------

ButtonParameter TBLO_BUTTON("tblo", 0x8024, 175);
// Buttons carry no value; the name is the caption shown, e.g. "Unblock".
ButtonParameter UNBLOCK_BUTTON("Unblock", 0x803d, 257);
ButtonParameter CS2OID_BUTTON("cs->oid:", 0x803e, 257);
ButtonParameter BLOCK_BUTTON("Block", 0x8040, 257);
ButtonParameter NOW_BUTTON("Now", 0x804f, 313);
ButtonParameter REREAD_BUTTON("Re-read", 0x8046, 341);
ButtonParameter FLUSH_STATIC_BUTTON("Flush static", 0x8059, 369);

// Index k holds lfolderk, so code can reach a folder setting by its number.
const std::vector<StringParameter*> lfolderParameters{&lfolder0, &lfolder1, &lfolder2, &lfolder3, &lfolder4,
                                                      &lfolder5, &lfolder6, &lfolder7, &lfolder8, &lfolder9};

// ---- Registries -----------------------------------------------------------------------------------

const std::vector<BoolParameter*> boolParameters{&RANDOM};

// Holds each of the 20 check boxes exactly once, in an order of its own rather than definition
// order. This is the order in which they are loaded, saved and listed.
const std::vector<CheckBoxParameter*> checkBoxParameters{&AEROWINX,
                                                         &LIG_AUTOMATIC,
                                                         &COLLISION_USER_AIR,
                                                         &COLLISION_USER_GND,
                                                         &COLLISION_LIVE_PARKED_GND,
                                                         &ALWAYS_ON_TOP,
                                                         &SCAN_LIVERIES,
                                                         &LIG_PRIORITIZE,
                                                         &AIRBORNE_ONLY,
                                                         &SCAN_AIRPORTS,
                                                         &LIGHT_AIRCRAFT,
                                                         &HELICOPTERS,
                                                         &HIGH_PERF_AIRCRAFT,
                                                         &NAV_LIGHTS_WHILE_PARKED,
                                                         &AUTO_RANGE,
                                                         &STRAIGHT_PBS_ONLY,
                                                         &PARK_SOFT,
                                                         &WEEK,
                                                         &INITIAL_LOAD_ONLY,
                                                         &GUID_CHANGES};

// AIRP_HEIGHT stands here and again among the numeric choices: a full save writes it twice.
const std::vector<IntParameter*> intParameters{
    &CUSTOM_PARKING_PERCENTAGE, &MAIN_WINDOW_X,       &MAIN_WINDOW_Y, &AIRP_HEIGHT, &LAST_EPOCH_TIME,
    &HOLDING_THRESHOLD_METERS,  &MAX_HOLDING_MINUTES, &MAX_FIT};

// Seven of the eight numeric choice settings; parking_percentage is left out.
const std::vector<NumericChoiceParameter*> numericChoiceParameters{
    &MATCHING_DEPTH, &RANGE, &AR_ABOVE_HEIGHT, &MAX_PARK_SEL, &MAX_LIVE_SEL, &AIRP_RANGE, &AIRP_HEIGHT};

// The 20 texts without a control, in definition order, followed by AI_PACKAGE_SELECTOR and
// DESTINATION.
const std::vector<StringParameter*> stringParameters{&PROGRAM_VERSION,
                                                     &MSFS_INSTALL_PATH,
                                                     &PORT_NUMBER,
                                                     &lfolder0,
                                                     &lfolder1,
                                                     &lfolder2,
                                                     &lfolder3,
                                                     &lfolder4,
                                                     &lfolder5,
                                                     &lfolder6,
                                                     &lfolder7,
                                                     &lfolder8,
                                                     &lfolder9,
                                                     &AIG_VERSION,
                                                     &DBASE_VERSION,
                                                     &AIRPORTS_VERSION,
                                                     &LIV_SCAN_VERSION,
                                                     &ADDONS_SCAN_VERSION,
                                                     &MYSIMADDON24_VERSION,
                                                     &MSFS_2024_INSTALL_PATH,
                                                     &AI_PACKAGE_SELECTOR,
                                                     &DESTINATION};

// Only these two are in this registry; SIM_CHOICE enters through its EditStringParameter base.
const std::vector<EditStringParameter*> controlStringParameters{&BLOCK_CALLSIGN, &SIM_CHOICE};

// ---- Test reset -----------------------------------------------------------------------------------

void gf_resetSettingsForTests() {
    gf_forgetPendingParametersSaves(); // no save of the last case's settings runs into the next one
    // Works for any setting that has a defaultValue field and an atomic value, so one lambda
    // resets the bool, int32 and float settings alike.
    const auto resetValue = [](auto* p) { p->value = p->defaultValue; };
    for (auto* p : boolParameters)
        resetValue(p);
    for (auto* p : checkBoxParameters)
        resetValue(p);
    for (auto* p : intParameters)
        resetValue(p);
    // AIRP_HEIGHT is reset here a second time, to the same default.
    for (auto* p : numericChoiceParameters)
        resetValue(p);
    // These two are in no registry, so they are reset by name.
    resetValue(&parking_percentage);
    resetValue(&MAX_FIT_FL);

    // Runs before the loop below so that PROGRAM_VERSION's value returns to "" and not to a
    // default an earlier case changed.
    PROGRAM_VERSION.setDefault("");
    for (auto* p : stringParameters)
        p->setValue(p->defaultValue());
    // SIM_CHOICE and BLOCK_CALLSIGN.
    for (auto* p : controlStringParameters)
        p->setValue(p->defaultValue());
    // The two texts that no registry holds.
    for (StringParameter* p :
         std::initializer_list<StringParameter*>{&ALL_INSTALL_PATH, &CALLSIGN_2_OBJECTID})
        p->setValue(p->defaultValue());

    // The cast comes before the multiplication so the product is unsigned 32-bit, giving the same
    // start value as the definition: 40 nm times wholeMetresPerNm.
    rangeMeters = static_cast<std::uint32_t>(RANGE.defaultValue) * wholeMetresPerNm;
    keptRange.reset();
    // Back to the single empty entry it was built with.
    callsign2ObjectIdChoices->replace({""});

    // Every control part is detached, first through the registries and then by name below.
    // Afterwards no setting points at a fake control from a finished case, and enable finds no
    // control to act on.
    for (auto* c : checkBoxParameters)
        c->detach();
    for (auto* c : numericChoiceParameters)
        c->detach();
    for (auto* c : controlStringParameters)
        c->detach();
    // The control parts that no registry holds: parking_percentage, MAX_FIT_FL, four text controls
    // and all seven buttons.
    for (ControlPart* c : std::initializer_list<ControlPart*>{
             &parking_percentage, &MAX_FIT_FL, &ALL_INSTALL_PATH, &DESTINATION, &AI_PACKAGE_SELECTOR,
             &CALLSIGN_2_OBJECTID, &TBLO_BUTTON, &UNBLOCK_BUTTON, &CS2OID_BUTTON, &BLOCK_BUTTON, &NOW_BUTTON,
             &REREAD_BUTTON, &FLUSH_STATIC_BUTTON})
        c->detach();
}
