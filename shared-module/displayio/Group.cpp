// Groups: membership, transforms handed down to members, change collection and rendering order.
#include "shared-module/displayio/Group.h"

#include "py/objlist.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-module/displayio/TileGrid.h"

namespace {

// Marked noreturn so check_writable and its callers can rely on control never coming back after
// the raise.
[[noreturn]] void raise_read_only() {
    qk_raise_RuntimeError(QK_ERROR_TEXT("Read-only"));
}

// The public setters and list mutators (hidden, scale, x, y, insert, pop, set) call this first, so
// a read-only group raises before any of its state changes.
void check_writable(displayio_group_t *self) {
    if (self->readonly) {
        raise_read_only();
    }
}

// Returns the TileGrid base of obj, or null. The qk_obj_is_obj test keeps immediate values such as
// small ints away from the native-base cast.
displayio_tilegrid_t *tilegrid_from_obj(qk_obj_t obj) {
    if (!qk_obj_is_obj(obj)) {
        return nullptr;
    }
    qk_obj_t native = qk_obj_cast_to_native_base(obj, &displayio_tilegrid_type);
    return native == QK_OBJ_NULL ? nullptr : (displayio_tilegrid_t *)QK_OBJ_TO_PTR(native);
}

// Returns a pointer into the list's own storage. After any append or pop, fetch it again, as
// insert does after its append.
qk_obj_t *member_items(displayio_group_t *self, size_t *len) {
    qk_obj_t *items;
    qk_obj_list_get(self->members, len, &items);
    return items;
}

// True when `target` is `group` or lies anywhere below it.
bool subtree_contains(displayio_group_t *group, displayio_group_t *target) {
    // The recursion terminates because add_layer refuses any layer whose subtree already holds the
    // group it joins, so the tree never contains a loop.
    if (group == target) {
        return true;
    }
    size_t n;
    qk_obj_t *items = member_items(group, &n);
    for (size_t i = 0; i < n; i++) {
        displayio_group_t *g = displayio_group_from_obj(items[i]);
        if (g != nullptr && subtree_contains(g, target)) {
            return true;
        }
    }
    return false;
}

// Only an active group hands its absolute transform down. An inactive group hands down null, which
// leaves the new layer off the display until an ancestor is placed. The hide flag joins both
// sources, so a layer added to a hidden group starts hidden_by_parent.
void add_layer(displayio_group_t *self, qk_obj_t layer) {
    const displayio_buffer_transform_t *transform = self->active ? &self->absolute_transform : nullptr;
    bool hide = self->hidden || self->hidden_by_parent;
    // TileGrid is tested before Group. Each branch returns, so a layer is attached at most once.
    if (displayio_tilegrid_t *grid = tilegrid_from_obj(layer)) {
        if (grid->in_group) {
            qk_raise_ValueError(QK_ERROR_TEXT("Layer already in a group"));
        }
        grid->in_group = true;
        displayio_tilegrid_update_transform(grid, transform);
        grid->in_group = true;
        displayio_tilegrid_set_hidden_by_parent(grid, hide);
        return;
    }
    if (displayio_group_t *group = displayio_group_from_obj(layer)) {
        // A group that already holds this one would make the tree a loop.
        if (group->in_group || subtree_contains(group, self)) {
            qk_raise_ValueError(QK_ERROR_TEXT("Layer already in a group"));
        }
        group->in_group = true;
        displayio_group_update_transform(group, transform);
        displayio_group_set_hidden_by_parent(group, hide);
        return;
    }
    // Reached for every object that is neither a TileGrid nor a Group, including non-objects such
    // as ints.
    qk_raise_ValueError(QK_ERROR_TEXT("Layer must be a Group or TileGrid subclass"));
}

// Records where the layer was last drawn in dirty_area, so the next refresh repaints that spot. A
// layer that was never drawn (its previous area is empty) adds nothing and leaves item_removed
// unchanged.
void remove_layer(displayio_group_t *self, qk_obj_t layer) {
    displayio_area_t area;
    bool drawn = false;
    if (displayio_tilegrid_t *grid = tilegrid_from_obj(layer)) {
        grid->in_group = false;
        drawn = displayio_tilegrid_get_previous_area(grid, &area);
        // A null transform detaches the grid: its fill_area then returns false, and it draws
        // nothing until it is added again.
        displayio_tilegrid_update_transform(grid, nullptr);
        // With previous_area emptied, a later re-add counts as a first draw, and get_refresh_areas
        // and finish_refresh handle it that way.
        grid->previous_area = {0, 0, 0, 0, nullptr};
    } else if (displayio_group_t *group = displayio_group_from_obj(layer)) {
        // in_group is cleared before update_transform runs because that function only ever sets
        // the flag and never clears it.
        group->in_group = false;
        drawn = displayio_group_get_previous_area(group, &area);
        displayio_group_update_transform(group, nullptr);
    }
    if (drawn) {
        // item_removed makes get_refresh_areas add dirty_area to the refresh list and makes
        // get_previous_area include it.
        displayio_area_union(&self->dirty_area, &area, &self->dirty_area);
        self->item_removed = true;
    }
}

// Pushes this group's current absolute transform, or null when the group is inactive, to each
// direct member. Member groups pass it further down through displayio_group_update_transform.
void update_member_transforms(displayio_group_t *self) {
    size_t n;
    qk_obj_t *items = member_items(self, &n);
    const displayio_buffer_transform_t *transform = self->active ? &self->absolute_transform : nullptr;
    for (size_t i = 0; i < n; i++) {
        if (displayio_tilegrid_t *grid = tilegrid_from_obj(items[i])) {
            displayio_tilegrid_update_transform(grid, transform);
            grid->in_group = true;
        } else if (displayio_group_t *group = displayio_group_from_obj(items[i])) {
            displayio_group_update_transform(group, transform);
        }
    }
}

} // namespace

displayio_group_t *displayio_group_from_obj(qk_obj_t obj) {
    if (!qk_obj_is_obj(obj)) {
        return nullptr;
    }
    qk_obj_t native = qk_obj_cast_to_native_base(obj, &displayio_group_type);
    return native == QK_OBJ_NULL ? nullptr : (displayio_group_t *)QK_OBJ_TO_PTR(native);
}

// Arguments are narrowed without checks: scale to uint16_t, and x and y to int16_t. The zeroed
// absolute_transform has scale 0, which marks the group inactive until an active parent calls
// update_transform.
void common_hal_displayio_group_construct(displayio_group_t *self, uint32_t scale, int32_t x, int32_t y) {
    self->members = qk_obj_new_list(0, nullptr);
    self->x = int16_t(x);
    self->y = int16_t(y);
    self->scale = uint16_t(scale);
    self->in_group = false;
    self->item_removed = false;
    self->active = false;
    self->hidden = false;
    self->hidden_by_parent = false;
    self->readonly = false;
    self->absolute_transform = {};
    self->dirty_area = {0, 0, 0, 0, nullptr};
}

bool common_hal_displayio_group_get_hidden(displayio_group_t *self) {
    return self->hidden;
}

// A change is passed to members only when the group's effective visibility changes. If a parent
// already hides this group, its members are already hidden_by_parent. Members hidden on their own
// are skipped because they stay hidden either way.
void common_hal_displayio_group_set_hidden(displayio_group_t *self, bool hidden) {
    check_writable(self);
    if (self->hidden == hidden) {
        return;
    }
    self->hidden = hidden;
    if (self->hidden_by_parent) {
        return;
    }
    size_t n;
    qk_obj_t *items = member_items(self, &n);
    for (size_t i = 0; i < n; i++) {
        if (displayio_tilegrid_t *grid = tilegrid_from_obj(items[i])) {
            if (!grid->hidden) {
                displayio_tilegrid_set_hidden_by_parent(grid, hidden);
            }
        } else if (displayio_group_t *group = displayio_group_from_obj(items[i])) {
            if (!group->hidden) {
                displayio_group_set_hidden_by_parent(group, hidden);
            }
        }
    }
}

// Same shape as set_hidden, but driven by the parent. The cascade stops at this group when its own
// hidden flag already keeps the members hidden.
void displayio_group_set_hidden_by_parent(displayio_group_t *self, bool hidden) {
    if (self->hidden_by_parent == hidden) {
        return;
    }
    self->hidden_by_parent = hidden;
    if (self->hidden) {
        return;
    }
    size_t n;
    qk_obj_t *items = member_items(self, &n);
    for (size_t i = 0; i < n; i++) {
        if (displayio_tilegrid_t *grid = tilegrid_from_obj(items[i])) {
            if (!grid->hidden) {
                displayio_tilegrid_set_hidden_by_parent(grid, hidden);
            }
        } else if (displayio_group_t *group = displayio_group_from_obj(items[i])) {
            if (!group->hidden) {
                displayio_group_set_hidden_by_parent(group, hidden);
            }
        }
    }
}

// Unions the previous areas of all members, recursing into subgroups, plus dirty_area when a
// removal is pending. Returns false when nothing has been drawn and no removal is pending. For
// example, members last drawn at (0,0)-(10,10) and (20,0)-(30,5) give (0,0)-(30,10).
bool displayio_group_get_previous_area(displayio_group_t *self, displayio_area_t *area) {
    bool first = true;
    size_t n;
    qk_obj_t *items = member_items(self, &n);
    for (size_t i = 0; i < n; i++) {
        displayio_area_t layer_area;
        bool found = false;
        if (displayio_tilegrid_t *grid = tilegrid_from_obj(items[i])) {
            found = displayio_tilegrid_get_previous_area(grid, &layer_area);
        } else if (displayio_group_t *group = displayio_group_from_obj(items[i])) {
            found = displayio_group_get_previous_area(group, &layer_area);
        }
        if (!found) {
            continue;
        }
        // The first found area is copied rather than unioned, because *area holds nothing valid
        // yet.
        if (first) {
            displayio_area_copy(&layer_area, area);
            first = false;
        } else {
            displayio_area_union(area, &layer_area, area);
        }
    }
    if (self->item_removed) {
        if (first) {
            displayio_area_copy(&self->dirty_area, area);
            first = false;
        } else {
            displayio_area_union(area, &self->dirty_area, area);
        }
    }
    return !first;
}

uint32_t common_hal_displayio_group_get_scale(displayio_group_t *self) {
    return self->scale;
}

// Rescales the existing absolute transform in place instead of recomputing it from the parent.
// Example: parent scale 2 and own scale 3 give absolute scale 6 and dx 6. Setting scale 1 gives
// parent_scale 6/3 = 2, dx 6/3*1 = 2 and absolute scale 2. The origin t.x is unchanged, so only
// the spacing of members changes.
void common_hal_displayio_group_set_scale(displayio_group_t *self, uint32_t scale) {
    check_writable(self);
    if (self->scale == scale) {
        return;
    }
    // An own scale of 0 gives no parent scale to recover, so 1 is used in its place.
    uint32_t parent_scale = self->scale == 0 ? 1 : self->absolute_transform.scale / self->scale;
    self->absolute_transform.dx = int8_t(self->absolute_transform.dx / int(self->scale) * int(scale));
    self->absolute_transform.dy = int8_t(self->absolute_transform.dy / int(self->scale) * int(scale));
    self->absolute_transform.scale = uint8_t(parent_scale * scale);
    self->scale = uint16_t(scale);
    update_member_transforms(self);
}

int16_t common_hal_displayio_group_get_x(displayio_group_t *self) {
    return self->x;
}

// Moves the group's origin by the change in x times one parent unit, which is t.dx / scale when
// the parent is not transposed. Example: parent dx 2 and own scale 1 give step 2, so moving x from
// 5 to 8 adds 6 to t.x. In a transposed parent, x runs along display y, so t.y moves instead. An
// inactive group (t.scale 0) gets step 0 and only stores x; update_transform later rebuilds the
// origin from it.
void common_hal_displayio_group_set_x(displayio_group_t *self, int16_t x) {
    check_writable(self);
    if (self->x == x) {
        return;
    }
    displayio_buffer_transform_t &t = self->absolute_transform;
    int step = t.scale == 0 ? 0 : (t.transpose_xy ? t.dy : t.dx) / int(self->scale);
    if (t.transpose_xy) {
        t.y = int16_t(t.y + (x - self->x) * step);
    } else {
        t.x = int16_t(t.x + (x - self->x) * step);
    }
    self->x = x;
    update_member_transforms(self);
}

int16_t common_hal_displayio_group_get_y(displayio_group_t *self) {
    return self->y;
}

void common_hal_displayio_group_set_y(displayio_group_t *self, int16_t y) {
    check_writable(self);
    if (self->y == y) {
        return;
    }
    displayio_buffer_transform_t &t = self->absolute_transform;
    int step = t.scale == 0 ? 0 : (t.transpose_xy ? t.dx : t.dy) / int(self->scale);
    if (t.transpose_xy) {
        t.x = int16_t(t.x + (y - self->y) * step);
    } else {
        t.y = int16_t(t.y + (y - self->y) * step);
    }
    self->y = y;
    update_member_transforms(self);
}

// Composes the transform: the origin is this group's position mapped through the parent, and dx,
// dy and scale are the parent's values times this group's scale. Example: parent x 10, dx 2 and
// scale 2 with group x 5 and scale 3 give t.x 20, dx 6 and scale 6. Size, mirroring and transpose
// are inherited unchanged. A null parent, or one with scale 0, deactivates the group and all of
// its descendants.
void displayio_group_update_transform(displayio_group_t *self, const displayio_buffer_transform_t *parent_transform) {
    // This only ever sets in_group; remove_layer clears it before calling here.
    self->in_group = parent_transform != nullptr || self->in_group;
    if (parent_transform != nullptr && parent_transform->scale != 0) {
        const displayio_buffer_transform_t &p = *parent_transform;
        displayio_buffer_transform_t &t = self->absolute_transform;
        self->active = true;
        t.x = int16_t((p.transpose_xy ? self->y : self->x) * p.dx + p.x);
        t.y = int16_t((p.transpose_xy ? self->x : self->y) * p.dy + p.y);
        t.dx = int8_t(p.dx * int(self->scale));
        t.dy = int8_t(p.dy * int(self->scale));
        t.scale = uint8_t(p.scale * self->scale);
        t.width = p.width;
        t.height = p.height;
        t.mirror_x = p.mirror_x;
        t.mirror_y = p.mirror_y;
        t.transpose_xy = p.transpose_xy;
    } else {
        self->active = false;
        self->absolute_transform = {};
    }
    update_member_transforms(self);
}

size_t common_hal_displayio_group_get_len(displayio_group_t *self) {
    size_t n;
    member_items(self, &n);
    return n;
}

// index must be below get_len; no bounds check is made here.
qk_obj_t common_hal_displayio_group_get(displayio_group_t *self, size_t index) {
    size_t n;
    return member_items(self, &n)[index];
}

// add_layer runs first so that a rejected layer raises before the list changes. Example: [a,b,c]
// with x inserted at 1 becomes [a,b,c,x] after the append and [a,x,b,c] after the shift. index
// must be at most the old length.
void common_hal_displayio_group_insert(displayio_group_t *self, size_t index, qk_obj_t layer) {
    check_writable(self);
    add_layer(self, layer);
    // Append, then rotate the new layer down to its index.
    qk_obj_list_append(self->members, layer);
    size_t n;
    qk_obj_t *items = member_items(self, &n);
    for (size_t i = n - 1; i > index; i--) {
        items[i] = items[i - 1];
    }
    items[index] = layer;
}

// remove_layer runs before the pop so the layer's last drawn area goes into dirty_area while the
// layer is still reachable.
qk_obj_t common_hal_displayio_group_pop(displayio_group_t *self, size_t index) {
    check_writable(self);
    qk_obj_t layer = common_hal_displayio_group_get(self, index);
    remove_layer(self, layer);
    return qk_obj_list_pop_at(self->members, index);
}

// Compares object identity, not equality. Returns -1 when the layer is not a member.
qk_int_t common_hal_displayio_group_index(displayio_group_t *self, qk_obj_t layer) {
    size_t n;
    qk_obj_t *items = member_items(self, &n);
    for (size_t i = 0; i < n; i++) {
        if (items[i] == layer) {
            return qk_int_t(i);
        }
    }
    return -1;
}

// The new layer is validated and attached before the old one is detached, so a rejected layer
// raises with the group unchanged.
void common_hal_displayio_group_set(displayio_group_t *self, size_t index, qk_obj_t layer) {
    check_writable(self);
    add_layer(self, layer);
    size_t n;
    qk_obj_t *items = member_items(self, &n);
    qk_obj_t old = items[index];
    remove_layer(self, old);
    items[index] = layer;
}

// Returns true when some layer covered the whole area with opaque pixels, which tells callers that
// nothing below needs drawing. The mask is shared across all layers: a set bit means a higher
// layer already wrote that pixel.
bool displayio_group_fill_area(displayio_group_t *self, const _displayio_colorspace_t *colorspace,
                               const displayio_area_t *area, uint32_t *mask, uint32_t *buffer) {
    if (self->hidden || self->hidden_by_parent) {
        return false;
    }
    size_t n;
    qk_obj_t *items = member_items(self, &n);
    // Topmost first: each pixel is computed once, by the highest opaque layer.
    for (size_t i = n; i-- > 0;) {
        if (displayio_tilegrid_t *grid = tilegrid_from_obj(items[i])) {
            if (displayio_tilegrid_fill_area(grid, colorspace, area, mask, buffer)) {
                return true;
            }
        } else if (displayio_group_t *group = displayio_group_from_obj(items[i])) {
            if (displayio_group_fill_area(group, colorspace, area, mask, buffer)) {
                return true;
            }
        }
    }
    return false;
}

// Builds the refresh list by prepending nodes and returns the new head. The nodes are areas stored
// inside the groups and grids themselves, so the list is only valid until finish_refresh resets
// them.
displayio_area_t *displayio_group_get_refresh_areas(displayio_group_t *self, displayio_area_t *tail) {
    if (self->item_removed) {
        self->dirty_area.next = tail;
        tail = &self->dirty_area;
    }
    size_t n;
    qk_obj_t *items = member_items(self, &n);
    for (size_t i = n; i-- > 0;) {
        if (displayio_tilegrid_t *grid = tilegrid_from_obj(items[i])) {
            // A grid that is still hidden and already reported its hidden state adds nothing. A
            // grid hidden since the last refresh still gets one call, so its old area can be
            // erased.
            if (!displayio_tilegrid_get_rendered_hidden(grid)) {
                tail = displayio_tilegrid_get_refresh_areas(grid, tail);
            }
        } else if (displayio_group_t *group = displayio_group_from_obj(items[i])) {
            tail = displayio_group_get_refresh_areas(group, tail);
        }
    }
    return tail;
}

// Must run after the list from get_refresh_areas has been used, because it resets dirty_area,
// which may be a node of that list.
void displayio_group_finish_refresh(displayio_group_t *self) {
    self->item_removed = false;
    self->dirty_area = {0, 0, 0, 0, nullptr};
    size_t n;
    qk_obj_t *items = member_items(self, &n);
    for (size_t i = n; i-- > 0;) {
        if (displayio_tilegrid_t *grid = tilegrid_from_obj(items[i])) {
            displayio_tilegrid_finish_refresh(grid);
        } else if (displayio_group_t *group = displayio_group_from_obj(items[i])) {
            displayio_group_finish_refresh(group);
        }
    }
}
