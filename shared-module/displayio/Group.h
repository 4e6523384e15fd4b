// Groups: ordered lists of layers with a position, a scale and hiding, nested into a tree.
#pragma once

#include "py/obj.h"
#include "shared-module/displayio/area.h"

typedef struct {
    qk_obj_base_t base;
    qk_obj_t members; // a list
    displayio_buffer_transform_t absolute_transform;
    displayio_area_t dirty_area; // where removed layers were
    int16_t x;
    int16_t y;
    uint16_t scale;
    bool item_removed : 1;
    bool in_group : 1;
    bool active : 1;
    bool hidden : 1;
    bool hidden_by_parent : 1;
    bool readonly : 1;
} displayio_group_t;

extern const qk_obj_type_t displayio_group_type;

void common_hal_displayio_group_construct(displayio_group_t *self, uint32_t scale, int32_t x, int32_t y);
uint32_t common_hal_displayio_group_get_scale(displayio_group_t *self);
void common_hal_displayio_group_set_scale(displayio_group_t *self, uint32_t scale);
bool common_hal_displayio_group_get_hidden(displayio_group_t *self);
void common_hal_displayio_group_set_hidden(displayio_group_t *self, bool hidden);
int16_t common_hal_displayio_group_get_x(displayio_group_t *self);
void common_hal_displayio_group_set_x(displayio_group_t *self, int16_t x);
int16_t common_hal_displayio_group_get_y(displayio_group_t *self);
void common_hal_displayio_group_set_y(displayio_group_t *self, int16_t y);
// Layer checks (type, already in a group, cycles) raise ValueError.
void common_hal_displayio_group_insert(displayio_group_t *self, size_t index, qk_obj_t layer);
qk_obj_t common_hal_displayio_group_pop(displayio_group_t *self, size_t index);
qk_int_t common_hal_displayio_group_index(displayio_group_t *self, qk_obj_t layer);
size_t common_hal_displayio_group_get_len(displayio_group_t *self);
qk_obj_t common_hal_displayio_group_get(displayio_group_t *self, size_t index);
void common_hal_displayio_group_set(displayio_group_t *self, size_t index, qk_obj_t layer);

// The group part of a Group or of an instance of a Python subclass; null for anything else.
displayio_group_t *displayio_group_from_obj(qk_obj_t obj);
void displayio_group_update_transform(displayio_group_t *self, const displayio_buffer_transform_t *parent_transform);
void displayio_group_set_hidden_by_parent(displayio_group_t *self, bool hidden);
bool displayio_group_get_previous_area(displayio_group_t *self, displayio_area_t *area);
bool displayio_group_fill_area(displayio_group_t *self, const _displayio_colorspace_t *colorspace,
                               const displayio_area_t *area, uint32_t *mask, uint32_t *buffer);
displayio_area_t *displayio_group_get_refresh_areas(displayio_group_t *self, displayio_area_t *tail);
void displayio_group_finish_refresh(displayio_group_t *self);
