// Rectangle arithmetic shared by the layers and the displays.
#include "shared-module/displayio/area.h"

#include <algorithm>

// Copies only the four coordinates; dst->next keeps its old value, so copying into an area already
// in a list does not break the list.
void displayio_area_copy(const displayio_area_t *src, displayio_area_t *dst) {
    dst->x1 = src->x1;
    dst->y1 = src->y1;
    dst->x2 = src->x2;
    dst->y2 = src->y2;
}

// The int16_t casts wrap on overflow, e.g. x1 = 32760 shifted by dx = 10 becomes -32766.
void displayio_area_shift(displayio_area_t *area, int16_t dx, int16_t dy) {
    area->x1 = int16_t(area->x1 + dx);
    area->y1 = int16_t(area->y1 + dy);
    area->x2 = int16_t(area->x2 + dx);
    area->y2 = int16_t(area->y2 + dy);
}

// Touching or empty rectangles give false. For a = (0,0)-(10,10) and b = (5,5)-(20,20) the overlap
// is (5,5)-(10,10). On a false return `overlap` may be inverted or only have its x edges written,
// so callers must not use it.
bool displayio_area_compute_overlap(const displayio_area_t *a, const displayio_area_t *b, displayio_area_t *overlap) {
    overlap->x1 = std::max(a->x1, b->x1);
    overlap->x2 = std::min(a->x2, b->x2);
    if (overlap->x1 >= overlap->x2) {
        return false;
    }
    overlap->y1 = std::max(a->y1, b->y1);
    overlap->y2 = std::min(a->y2, b->y2);
    return overlap->y1 < overlap->y2;
}

// Only equal edges count as empty; an inverted area with x1 > x2 is not reported empty.
bool displayio_area_empty(const displayio_area_t *a) {
    return a->x1 == a->x2 || a->y1 == a->y2;
}

void displayio_area_canon(displayio_area_t *a) {
    if (a->x1 > a->x2) {
        std::swap(a->x1, a->x2);
    }
    if (a->y1 > a->y2) {
        std::swap(a->y1, a->y2);
    }
}

// An empty input is skipped so its coordinates cannot stretch the result; the union of two
// disjoint areas is their bounding box, including the gap between them.
void displayio_area_union(const displayio_area_t *a, const displayio_area_t *b, displayio_area_t *u) {
    if (displayio_area_empty(a)) {
        displayio_area_copy(b, u);
        return;
    }
    if (displayio_area_empty(b)) {
        displayio_area_copy(a, u);
        return;
    }
    u->x1 = std::min(a->x1, b->x1);
    u->y1 = std::min(a->y1, b->y1);
    u->x2 = std::max(a->x2, b->x2);
    u->y2 = std::max(a->y2, b->y2);
}

uint16_t displayio_area_width(const displayio_area_t *a) {
    return uint16_t(a->x2 - a->x1);
}

uint16_t displayio_area_height(const displayio_area_t *a) {
    return uint16_t(a->y2 - a->y1);
}

// Widens before multiplying, so 300 x 300 = 90000 fits where a 16-bit product would not.
uint32_t displayio_area_size(const displayio_area_t *a) {
    return uint32_t(displayio_area_width(a)) * displayio_area_height(a);
}

bool displayio_area_equal(const displayio_area_t *a, const displayio_area_t *b) {
    return a->x1 == b->x1 && a->y1 == b->y1 && a->x2 == b->x2 && a->y2 == b->y2;
}

// Mirrors inside `whole` first, then transposes. With whole = (0,0)-(100,50), original =
// (10,5)-(30,15), and mirror_x plus transpose_xy: mirroring gives x 70..90, and the transpose then
// yields (5,70)-(15,90).
void displayio_area_transform_within(bool mirror_x, bool mirror_y, bool transpose_xy, const displayio_area_t *original,
                                     const displayio_area_t *whole, displayio_area_t *transformed) {
    if (mirror_x) {
        transformed->x1 = int16_t(whole->x1 + (whole->x2 - original->x2));
        transformed->x2 = int16_t(whole->x2 - (original->x1 - whole->x1));
    } else {
        transformed->x1 = original->x1;
        transformed->x2 = original->x2;
    }
    if (mirror_y) {
        transformed->y1 = int16_t(whole->y1 + (whole->y2 - original->y2));
        transformed->y2 = int16_t(whole->y2 - (original->y1 - whole->y1));
    } else {
        transformed->y1 = original->y1;
        transformed->y2 = original->y2;
    }
    if (transpose_xy) {
        // The y edges are saved first because they are overwritten before the new x edges are
        // computed from them.
        int16_t y1 = transformed->y1;
        int16_t y2 = transformed->y2;
        transformed->y1 = int16_t(whole->y1 + (transformed->x1 - whole->x1));
        transformed->y2 = int16_t(whole->y1 + (transformed->x2 - whole->x1));
        transformed->x2 = int16_t(whole->x1 + (y2 - whole->y1));
        transformed->x1 = int16_t(whole->x1 + (y1 - whole->y1));
    }
}
