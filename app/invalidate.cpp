/*
 * Forwards one band's repaint request to the UI object that gf_ui returns.
 */
#include "app/invalidate.h"

void gf_invalidate(const UiRect& band) {
    gf_ui().invalidate(band);
}
