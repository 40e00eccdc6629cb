/*
 * Creates one wx control per description on the frame's surface, scaled to the frame, then places,
 * enables and registers each under its key together with its description.
 */
#include "platform/ui/wx_controls.h"

#include "platform/ui/wx_frame.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/odcombo.h>
#include <wx/textctrl.h>

void gf_createWxControls(WxMainFrame& frame, const std::vector<UiControlDescription>& controls) {
    wxWindow* parent = frame.surface();
    for (const auto& described : controls) {
        const int id = frame.wxIdFor(described.key);
        const wxPoint pos(frame.px(described.x), frame.px(described.y));
        // Both edges are scaled and subtracted, so a control ends where the next begins; e.g. at
        // 1.25, x 10 and width 21 give 39 - 13 = 26 pixels.
        const wxSize size(frame.px(described.x + described.width) - frame.px(described.x),
                          frame.px(described.y + described.height) - frame.px(described.y));
        wxWindow* control = nullptr;
        switch (described.kind) {
        case UiControlDescription::Kind::button:
            control =
                new wxButton(parent, id, wxString::FromUTF8(described.caption), pos, size, wxBU_EXACTFIT);
            break;
        case UiControlDescription::Kind::checkBox: {
            // Created with an empty label, since the description's caption serves buttons only.
            auto* box = new wxCheckBox(parent, id, wxString(), pos, size);
            box->SetValue(described.checked);
            control = box;
            break;
        }
        case UiControlDescription::Kind::edit:
            control = new wxTextCtrl(parent, id, wxString(), pos, size, wxTE_PROCESS_ENTER | wxBORDER_SIMPLE);
            break;
        case UiControlDescription::Kind::choice:
            // Drawn by wx itself: unlike the native GTK combo box it keeps any height, so it fits a row.
            {
                auto* combo =
                    new wxOwnerDrawnComboBox(parent, id, wxString(), pos, size, 0, nullptr, wxCB_READONLY);
                // Its selection event carries only the index: add the entry's text before the event
                // travels on to the frame.
                combo->Bind(wxEVT_COMBOBOX, [combo](wxCommandEvent& event) {
                    const int index = event.GetInt();
                    // An event that already has text, or an index outside the list (e.g. -1),
                    // passes on unchanged.
                    if (event.GetString().empty() && index >= 0 &&
                        index < static_cast<int>(combo->GetCount()))
                        event.SetString(combo->GetString(static_cast<unsigned>(index)));
                    // Skip lets the event go on to the frame's handler bound on the surface.
                    event.Skip();
                });
                control = combo;
            }
            break;
        }
        // placeControl sets the small variant, the font, the size and the position again at the
        // frame's scale.
        frame.placeControl(control, described);
        control->Enable(described.enabled);
        frame.registerControl(described.key, control, described);
    }
}
