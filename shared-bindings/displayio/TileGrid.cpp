// displayio.TileGrid: argument checks, tile access by index or (x, y), and the grid's properties.
#include "shared-bindings/displayio/__init__.h"

#include "py/argcheck.h"
#include "py/objslice.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/property.h"
#include "shared-module/displayio/Bitmap.h"
#include "shared-module/displayio/ColorConverter.h"
#include "shared-module/displayio/Palette.h"
#include "shared-module/displayio/TileGrid.h"

namespace {

// The cast goes through the native base, so an instance of a Python subclass of TileGrid resolves
// to the same grid struct.
displayio_tilegrid_t *as_grid(qk_obj_t self_in) {
    return (displayio_tilegrid_t *)QK_OBJ_TO_PTR(qk_obj_cast_to_native_base(self_in, &displayio_tilegrid_type));
}

// Only objects whose type is Bitmap pass; anything else raises TypeError naming the bitmap
// argument.
displayio_bitmap_t *checked_bitmap(qk_obj_t bitmap) {
    if (!qk_obj_is_type(bitmap, &displayio_bitmap_type)) {
        qk_raise_TypeError_varg(QK_ERROR_TEXT("unsupported %q type"), QK_QSTR_bitmap);
    }
    return (displayio_bitmap_t *)QK_OBJ_TO_PTR(bitmap);
}

qk_obj_t checked_shader(qk_obj_t shader) {
    // The shader must be a Palette or a ColorConverter. It is returned unchanged so callers can
    // pass it straight on.
    if (!qk_obj_is_type(shader, &displayio_palette_type) && !qk_obj_is_type(shader, &displayio_colorconverter_type)) {
        qk_raise_TypeError_varg(QK_ERROR_TEXT("unsupported %q type"), QK_QSTR_pixel_shader);
    }
    return shader;
}

// TileGrid(bitmap, *, pixel_shader, width=1, height=1, tile_width=0, tile_height=0, default_tile=0, x=0, y=0)
qk_obj_t tilegrid_make_new(const qk_obj_type_t *type, size_t n_args, size_t n_kw, const qk_obj_t *all_args) {
    enum {
        ARG_bitmap,
        ARG_pixel_shader,
        ARG_width,
        ARG_height,
        ARG_tile_width,
        ARG_tile_height,
        ARG_default_tile,
        ARG_x,
        ARG_y
    };
    // Only bitmap may be given by position; pixel_shader is required but keyword-only.
    static const qk_arg_t allowed[] = {
        {QK_QSTR_bitmap, QK_ARG_REQUIRED | QK_ARG_OBJ, {.u_obj = QK_OBJ_NULL}},
        {QK_QSTR_pixel_shader, QK_ARG_KW_ONLY | QK_ARG_REQUIRED | QK_ARG_OBJ, {.u_obj = QK_OBJ_NULL}},
        {QK_QSTR_width, QK_ARG_KW_ONLY | QK_ARG_INT, {.u_int = 1}},
        {QK_QSTR_height, QK_ARG_KW_ONLY | QK_ARG_INT, {.u_int = 1}},
        {QK_QSTR_tile_width, QK_ARG_KW_ONLY | QK_ARG_INT, {.u_int = 0}},
        {QK_QSTR_tile_height, QK_ARG_KW_ONLY | QK_ARG_INT, {.u_int = 0}},
        {QK_QSTR_default_tile, QK_ARG_KW_ONLY | QK_ARG_INT, {.u_int = 0}},
        {QK_QSTR_x, QK_ARG_KW_ONLY | QK_ARG_INT, {.u_int = 0}},
        {QK_QSTR_y, QK_ARG_KW_ONLY | QK_ARG_INT, {.u_int = 0}},
    };
    qk_arg_val_t args[QK_ARRAY_SIZE(allowed)];
    qk_arg_parse_all_kw_array(n_args, n_kw, all_args, QK_ARRAY_SIZE(allowed), allowed, args);
    qk_obj_t bitmap_obj = args[ARG_bitmap].u_obj;
    displayio_bitmap_t *bitmap = checked_bitmap(bitmap_obj);
    qk_obj_t shader = checked_shader(args[ARG_pixel_shader].u_obj);
    // The bitmap's size is read once and drives the tile-size defaults and the divisibility checks
    // below.
    uint16_t bw = bitmap->width;
    uint16_t bh = bitmap->height;
    qk_int_t tile_width = qk_arg_validate_int_range(args[ARG_tile_width].u_int, 0, 32767, QK_QSTR_tile_width);
    qk_int_t tile_height = qk_arg_validate_int_range(args[ARG_tile_height].u_int, 0, 32767, QK_QSTR_tile_height);
    // A tile size of 0 means one tile that covers the whole bitmap in that direction.
    if (tile_width == 0) {
        tile_width = bw;
    }
    if (tile_height == 0) {
        tile_height = bh;
    }
    // The zero test keeps the modulo from dividing by zero when the bitmap side is itself 0. A
    // bitmap 64 wide with tile_width 16 gives 4 tiles across; tile_width 24 leaves 16 over and
    // raises.
    if (tile_width == 0 || bw % tile_width != 0) {
        qk_raise_ValueError(QK_ERROR_TEXT("Tile width must exactly divide bitmap width"));
    }
    if (tile_height == 0 || bh % tile_height != 0) {
        qk_raise_ValueError(QK_ERROR_TEXT("Tile height must exactly divide bitmap height"));
    }
    // width and height count tiles, not pixels.
    qk_int_t width = qk_arg_validate_int_range(args[ARG_width].u_int, 1, 32767, QK_QSTR_width);
    qk_int_t height = qk_arg_validate_int_range(args[ARG_height].u_int, 1, 32767, QK_QSTR_height);
    // The grid's pixel size must fit in 16 bits. With 16-pixel tiles a width of 2048 gives 32768
    // and raises, and the message names the largest width allowed, 32767 / 16 = 2047.
    if (width * tile_width > 32767 || height * tile_height > 32767) {
        qk_raise_ValueError_varg(QK_ERROR_TEXT("%q must be %d-%d"), QK_QSTR_width, 1, int(32767 / tile_width));
    }
    // Total tiles in the bitmap: a 64 x 32 bitmap with 16 x 16 tiles holds 4 * 2 = 8, so
    // default_tile must be 0 to 7.
    uint16_t tiles = uint16_t((bw / tile_width) * (bh / tile_height));
    qk_int_t default_tile = qk_arg_validate_int_range(args[ARG_default_tile].u_int, 0, tiles - 1, QK_QSTR_default_tile);
    qk_int_t x = qk_arg_validate_int_range(args[ARG_x].u_int, -32768, 32767, QK_QSTR_x);
    qk_int_t y = qk_arg_validate_int_range(args[ARG_y].u_int, -32768, 32767, QK_QSTR_y);
    // Allocation happens only after every check has passed.
    displayio_tilegrid_t *self = qk_obj_malloc(displayio_tilegrid_t, type);
    // The constructor receives tiles across and down the bitmap, then the grid size, tile size,
    // position and default tile.
    common_hal_displayio_tilegrid_construct(self, bitmap_obj, uint16_t(bw / tile_width), uint16_t(bh / tile_height),
                                            shader, uint16_t(width), uint16_t(height), uint16_t(tile_width),
                                            uint16_t(tile_height), uint16_t(x), uint16_t(y), uint16_t(default_tile));
    return QK_OBJ_FROM_PTR(self);
}

qk_obj_t tilegrid_subscr(qk_obj_t self_in, qk_obj_t index_obj, qk_obj_t value_obj) {
    displayio_tilegrid_t *self = as_grid(self_in);
    // Deleting a tile is not handled; QK_OBJ_NULL leaves that to the runtime.
    if (value_obj == QK_OBJ_NULL) {
        return QK_OBJ_NULL;
    }
    if (qk_obj_is_type(index_obj, &qk_type_slice)) {
        qk_raise_NotImplementedError(QK_ERROR_TEXT("Slices not supported"));
    }
    qk_int_t x, y;
    // A tuple or list must hold exactly two items, taken as column and row.
    if (qk_obj_is_tuple_compatible(index_obj)) {
        size_t n;
        qk_obj_t *items;
        qk_obj_get_array(index_obj, &n, &items);
        qk_arg_validate_length(n, 2, QK_QSTR_index);
        x = qk_obj_get_int(items[0]);
        y = qk_obj_get_int(items[1]);
    } else {
        // A flat index is read row by row: with 4 tiles across, index 6 gives x 2, y 1.
        qk_int_t i = qk_obj_get_int(index_obj);
        x = i % self->width_in_tiles;
        y = i / self->width_in_tiles;
        // C division truncates toward zero, so -1 with 4 across gives x -1, y 0. Forcing y to -1
        // makes every negative flat index fail the bounds test.
        if (i < 0) {
            y = -1;
        }
    }
    // Both index forms meet the same bounds check against the grid size in tiles.
    if (x < 0 || x >= self->width_in_tiles || y < 0 || y >= self->height_in_tiles) {
        qk_raise_IndexError(QK_ERROR_TEXT("Tile index out of bounds"));
    }
    if (value_obj == QK_OBJ_SENTINEL) {
        return QK_OBJ_NEW_SMALL_INT(common_hal_displayio_tilegrid_get_tile(self, uint16_t(x), uint16_t(y)));
    }
    // A stored tile number must name a tile in the bitmap, from 0 to tiles_in_bitmap - 1.
    qk_int_t tile = qk_arg_validate_int_range(qk_obj_get_int(value_obj), 0, self->tiles_in_bitmap - 1, QK_QSTR_tile);
    common_hal_displayio_tilegrid_set_tile(self, uint16_t(x), uint16_t(y), uint16_t(tile));
    return qk_const_none;
}

// Generates a getter that returns expr as a small int, with self already bound for expr to use. It
// serves the read-only sizes and the x and y getters.
#define GRID_INT_GETTER(field, expr) \
    qk_obj_t tilegrid_get_##field(qk_obj_t self_in) { \
        displayio_tilegrid_t *self = as_grid(self_in); \
        return QK_OBJ_NEW_SMALL_INT(expr); \
    } \
    QK_DEFINE_CONST_FUN_OBJ_1(tilegrid_get_##field##_obj, tilegrid_get_##field);

// Generates a getter, a setter and a property for one flag; the setter accepts any truthy value.
#define GRID_BOOL_PROPERTY(field) \
    qk_obj_t tilegrid_get_##field(qk_obj_t self_in) { \
        return qk_obj_new_bool(common_hal_displayio_tilegrid_get_##field(as_grid(self_in))); \
    } \
    QK_DEFINE_CONST_FUN_OBJ_1(tilegrid_get_##field##_obj, tilegrid_get_##field); \
    qk_obj_t tilegrid_set_##field(qk_obj_t self_in, qk_obj_t value) { \
        common_hal_displayio_tilegrid_set_##field(as_grid(self_in), qk_obj_is_true(value)); \
        return qk_const_none; \
    } \
    QK_DEFINE_CONST_FUN_OBJ_2(tilegrid_set_##field##_obj, tilegrid_set_##field); \
    DISPLAYIO_PROPERTY_GETSET(tilegrid_##field##_obj, &tilegrid_get_##field##_obj, &tilegrid_set_##field##_obj);

// Hiding, both flips and the x/y swap are plain flags with no checks of their own.
GRID_BOOL_PROPERTY(hidden)
GRID_BOOL_PROPERTY(flip_x)
GRID_BOOL_PROPERTY(flip_y)
GRID_BOOL_PROPERTY(transpose_xy)

GRID_INT_GETTER(x, common_hal_displayio_tilegrid_get_x(self))
qk_obj_t tilegrid_set_x(qk_obj_t self_in, qk_obj_t value) {
    // Position is range-checked to the signed 16-bit span before it is narrowed, so the cast
    // cannot wrap.
    common_hal_displayio_tilegrid_set_x(
        as_grid(self_in), int16_t(qk_arg_validate_int_range(qk_obj_get_int(value), -32768, 32767, QK_QSTR_x)));
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_2(tilegrid_set_x_obj, tilegrid_set_x);
DISPLAYIO_PROPERTY_GETSET(tilegrid_x_obj, &tilegrid_get_x_obj, &tilegrid_set_x_obj);

GRID_INT_GETTER(y, common_hal_displayio_tilegrid_get_y(self))
qk_obj_t tilegrid_set_y(qk_obj_t self_in, qk_obj_t value) {
    common_hal_displayio_tilegrid_set_y(
        as_grid(self_in), int16_t(qk_arg_validate_int_range(qk_obj_get_int(value), -32768, 32767, QK_QSTR_y)));
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_2(tilegrid_set_y_obj, tilegrid_set_y);
DISPLAYIO_PROPERTY_GETSET(tilegrid_y_obj, &tilegrid_get_y_obj, &tilegrid_set_y_obj);

// Width, height and tile sizes have getters only here, so they cannot be assigned through these
// properties.
GRID_INT_GETTER(width, common_hal_displayio_tilegrid_get_width(self))
DISPLAYIO_PROPERTY_GET(tilegrid_width_obj, &tilegrid_get_width_obj);
GRID_INT_GETTER(height, common_hal_displayio_tilegrid_get_height(self))
DISPLAYIO_PROPERTY_GET(tilegrid_height_obj, &tilegrid_get_height_obj);
GRID_INT_GETTER(tile_width, common_hal_displayio_tilegrid_get_tile_width(self))
DISPLAYIO_PROPERTY_GET(tilegrid_tile_width_obj, &tilegrid_get_tile_width_obj);
GRID_INT_GETTER(tile_height, common_hal_displayio_tilegrid_get_tile_height(self))
DISPLAYIO_PROPERTY_GET(tilegrid_tile_height_obj, &tilegrid_get_tile_height_obj);

qk_obj_t tilegrid_get_pixel_shader(qk_obj_t self_in) {
    return common_hal_displayio_tilegrid_get_pixel_shader(as_grid(self_in));
}
QK_DEFINE_CONST_FUN_OBJ_1(tilegrid_get_pixel_shader_obj, tilegrid_get_pixel_shader);
qk_obj_t tilegrid_set_pixel_shader(qk_obj_t self_in, qk_obj_t value) {
    // A new shader goes through the same type check as in the constructor.
    common_hal_displayio_tilegrid_set_pixel_shader(as_grid(self_in), checked_shader(value));
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_2(tilegrid_set_pixel_shader_obj, tilegrid_set_pixel_shader);
DISPLAYIO_PROPERTY_GETSET(tilegrid_pixel_shader_obj, &tilegrid_get_pixel_shader_obj, &tilegrid_set_pixel_shader_obj);

qk_obj_t tilegrid_get_bitmap(qk_obj_t self_in) {
    return common_hal_displayio_tilegrid_get_bitmap(as_grid(self_in));
}
QK_DEFINE_CONST_FUN_OBJ_1(tilegrid_get_bitmap_obj, tilegrid_get_bitmap);
qk_obj_t tilegrid_set_bitmap(qk_obj_t self_in, qk_obj_t value) {
    displayio_tilegrid_t *self = as_grid(self_in);
    displayio_bitmap_t *fresh = checked_bitmap(value);
    // The current bitmap goes through the same check so its size can be read. The replacement must
    // match it in both dimensions, because the tile counts were computed from that size.
    displayio_bitmap_t *old = checked_bitmap(self->bitmap);
    if (fresh->width != old->width || fresh->height != old->height) {
        qk_raise_ValueError(QK_ERROR_TEXT("New bitmap must be same size as old bitmap"));
    }
    common_hal_displayio_tilegrid_set_bitmap(self, value);
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_2(tilegrid_set_bitmap_obj, tilegrid_set_bitmap);
DISPLAYIO_PROPERTY_GETSET(tilegrid_bitmap_obj, &tilegrid_get_bitmap_obj, &tilegrid_set_bitmap_obj);

// contains((x, y, z)): whether the point lies on the grid, in its parent's coordinates.
qk_obj_t tilegrid_contains(qk_obj_t self_in, qk_obj_t touch_tuple) {
    size_t n;
    qk_obj_t *items;
    // Any sequence works; only the first two items are used, and a third such as z is accepted but
    // ignored.
    qk_obj_get_array(touch_tuple, &n, &items);
    qk_arg_validate_length_min(n, 2, QK_QSTR_touch_tuple);
    qk_int_t x = qk_obj_get_int(items[0]);
    qk_int_t y = qk_obj_get_int(items[1]);
    displayio_tilegrid_t *self = as_grid(self_in);
    // Points outside the 16-bit coordinate range can never lie on the grid, so they return False
    // early.
    if (x < -32768 || x > 32767 || y < -32768 || y > 32767) {
        return qk_const_false;
    }
    // When transposed, the on-screen extent swaps, so pixel_height becomes the horizontal span.
    int16_t width = int16_t(self->transpose_xy ? self->pixel_height : self->pixel_width);
    int16_t height = int16_t(self->transpose_xy ? self->pixel_width : self->pixel_height);
    // The bounds are half-open: a grid at x 10 with width 32 contains 10 through 41 but not 42.
    return qk_obj_new_bool(x >= self->x && x < self->x + width && y >= self->y && y < self->y + height);
}
QK_DEFINE_CONST_FUN_OBJ_2(tilegrid_contains_obj, tilegrid_contains);

// bitmap and pixel_shader are writable properties. Tiles themselves are reached through the subscr
// slot, not through a named method.
const qk_rom_map_elem_t tilegrid_locals_dict_table[] = {
    {QK_ROM_QSTR(QK_QSTR_hidden), QK_ROM_PTR(&tilegrid_hidden_obj)},
    {QK_ROM_QSTR(QK_QSTR_x), QK_ROM_PTR(&tilegrid_x_obj)},
    {QK_ROM_QSTR(QK_QSTR_y), QK_ROM_PTR(&tilegrid_y_obj)},
    {QK_ROM_QSTR(QK_QSTR_width), QK_ROM_PTR(&tilegrid_width_obj)},
    {QK_ROM_QSTR(QK_QSTR_height), QK_ROM_PTR(&tilegrid_height_obj)},
    {QK_ROM_QSTR(QK_QSTR_tile_width), QK_ROM_PTR(&tilegrid_tile_width_obj)},
    {QK_ROM_QSTR(QK_QSTR_tile_height), QK_ROM_PTR(&tilegrid_tile_height_obj)},
    {QK_ROM_QSTR(QK_QSTR_flip_x), QK_ROM_PTR(&tilegrid_flip_x_obj)},
    {QK_ROM_QSTR(QK_QSTR_flip_y), QK_ROM_PTR(&tilegrid_flip_y_obj)},
    {QK_ROM_QSTR(QK_QSTR_transpose_xy), QK_ROM_PTR(&tilegrid_transpose_xy_obj)},
    {QK_ROM_QSTR(QK_QSTR_contains), QK_ROM_PTR(&tilegrid_contains_obj)},
    {QK_ROM_QSTR(QK_QSTR_pixel_shader), QK_ROM_PTR(&tilegrid_pixel_shader_obj)},
    {QK_ROM_QSTR(QK_QSTR_bitmap), QK_ROM_PTR(&tilegrid_bitmap_obj)},
};
QK_DEFINE_CONST_DICT(tilegrid_locals_dict, tilegrid_locals_dict_table);

} // namespace

// TileGrid wires construction and subscript only; it has no len or iterator slot.
QK_DEFINE_CONST_OBJ_TYPE(displayio_tilegrid_type, QK_QSTR_TileGrid, TYPE_FLAG_SPECIAL_ACCESSORS,
    make_new, tilegrid_make_new,
    subscr, tilegrid_subscr,
    locals_dict, (qk_obj_dict_t *)&tilegrid_locals_dict);
