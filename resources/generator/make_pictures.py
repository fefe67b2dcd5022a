#!/usr/bin/env python3
"""Draws every picture of the setup's UI and writes it as resource files.

Usage: make_pictures.py OUTPUT_FOLDER

Writes the bitmaps as one file, "pictures.bin" (each an 8-bit run-length
encoded DIB under its id; the build packs it into the program, see
src/ui/pictures.h), and the icon "setup.ico". The
pictures are flat shapes in the product's palette, drawn with anti-aliased
signed-distance shapes; the output depends on nothing but this script, so two
runs give identical bytes.

Buttons and pictures that the dialogs copy over a background are drawn on the
piece of that background they cover, so they join it without a seam.
"""

import math
import os
import struct
import sys
import zlib

# ---- palette (RGB) ---------------------------------------------------------

BLUE = (0x19, 0x8C, 0xE5)        # product blue (page colour c0)
BLUE_LIGHT = (0x4F, 0xA7, 0xEE)
BLUE_HOVER = (0x3A, 0x9F, 0xEE)
BLUE_DARK = (0x12, 0x73, 0xC4)
BLUE_TINT = (0xE6, 0xF2, 0xFC)
ORANGE = (0xF1, 0x8F, 0x04)      # accent of the main button
INDIGO = (0x4A, 0x47, 0xB5)      # message-box title bar
INDIGO_HOVER = (0x5D, 0x5A, 0xC9)
INDIGO_DARK = (0x3B, 0x38, 0x98)
INDIGO_PALE = (0xB9, 0xB8, 0xDE)
RED = (0xE5, 0x48, 0x4D)
RED_DARK = (0xC6, 0x3C, 0x40)
GREEN = (0x2D, 0xB3, 0x6A)
INK = (0x23, 0x31, 0x3F)
GLYPH = (0x6B, 0x77, 0x85)
GLYPH_OFF = (0xC3, 0xCA, 0xD2)
WHITE = (0xFF, 0xFF, 0xFF)
BAND = (0xF7, 0xFB, 0xFD)        # bottom band of the pages (0xFDFBF7)
FOLDER_BG = (0xFC, 0xFE, 0xFF)   # custom-install area (0xFFFEFC)
WIDE_BG = (0xF7, 0xF8, 0xFA)     # wide uninstall layout (0xFAF8F7)
CONFIRM_BG = (0xF2, 0xF3, 0xF5)  # uninstall confirmation (0xF5F3F2)
ROW_EVEN = (0xFA, 0xFA, 0xFC)    # survey rows (0xFCFAFA)
TILE_BLUE = (0x06, 0x67, 0xEC)   # survey and tile highlight (0xEC6706)


# ---- canvas ----------------------------------------------------------------

class Canvas:
    """Premultiplied RGBA pixels as floats 0..1, origin top left."""

    def __init__(self, width, height, color=None):
        self.width, self.height = width, height
        n = width * height
        if color is None:
            self.r, self.g, self.b, self.a = [0.0] * n, [0.0] * n, [0.0] * n, [0.0] * n
        else:
            r, g, b = (c / 255.0 for c in color)
            self.r, self.g, self.b, self.a = [r] * n, [g] * n, [b] * n, [1.0] * n

    def crop(self, x, y, width, height):
        out = Canvas(width, height)
        for row in range(height):
            src = (y + row) * self.width + x
            dst = row * width
            for channel in ("r", "g", "b", "a"):
                getattr(out, channel)[dst:dst + width] = getattr(self, channel)[src:src + width]
        return out

    def blend(self, i, color, coverage):
        r, g, b = color
        keep = 1.0 - coverage
        self.r[i] = self.r[i] * keep + r * coverage
        self.g[i] = self.g[i] * keep + g * coverage
        self.b[i] = self.b[i] * keep + b * coverage
        self.a[i] = self.a[i] * keep + coverage

    def shape(self, sdf, box, color, opacity=1.0):
        """Paints where the signed distance is negative, one pixel of soft edge."""
        x0, y0, x1, y1 = box
        x0, y0 = max(0, int(math.floor(x0)) - 1), max(0, int(math.floor(y0)) - 1)
        x1, y1 = min(self.width, int(math.ceil(x1)) + 1), min(self.height, int(math.ceil(y1)) + 1)
        c = tuple(v / 255.0 for v in color)
        for y in range(y0, y1):
            py = y + 0.5
            base = y * self.width
            for x in range(x0, x1):
                coverage = 0.5 - sdf(x + 0.5, py)
                if coverage <= 0.0:
                    continue
                if coverage > 1.0:
                    coverage = 1.0
                self.blend(base + x, c, coverage * opacity)

    def fill_rect(self, x0, y0, x1, y1, color, opacity=1.0):
        c = tuple(v / 255.0 for v in color)
        for y in range(max(0, y0), min(self.height, y1)):
            for x in range(max(0, x0), min(self.width, x1)):
                self.blend(y * self.width + x, c, opacity)

    def vertical_gradient(self, top, bottom, y_end):
        for y in range(self.height):
            t = min(1.0, y / float(max(1, y_end)))
            color = tuple((top[k] + (bottom[k] - top[k]) * t) / 255.0 for k in range(3))
            for x in range(self.width):
                i = y * self.width + x
                self.r[i], self.g[i], self.b[i], self.a[i] = color[0], color[1], color[2], 1.0

    def rgb_rows(self):
        """Rows of (r, g, b) bytes, top first, composited over black."""
        for y in range(self.height):
            row = bytearray()
            for x in range(self.width):
                i = y * self.width + x
                row += bytes((to_byte(self.r[i]), to_byte(self.g[i]), to_byte(self.b[i])))
            yield row


def to_byte(v):
    return max(0, min(255, int(round(v * 255.0))))


# ---- signed distances -------------------------------------------------------

def circle(cx, cy, radius):
    return (lambda x, y: math.hypot(x - cx, y - cy) - radius), (cx - radius, cy - radius, cx + radius, cy + radius)


def ring(cx, cy, radius, stroke):
    half = stroke / 2.0
    box = (cx - radius - half, cy - radius - half, cx + radius + half, cy + radius + half)
    return (lambda x, y: abs(math.hypot(x - cx, y - cy) - radius) - half), box


def rounded_rect(x0, y0, x1, y1, radius):
    cx, cy = (x0 + x1) / 2.0, (y0 + y1) / 2.0
    hx, hy = (x1 - x0) / 2.0 - radius, (y1 - y0) / 2.0 - radius

    def sdf(x, y):
        qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
        outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
        return outside + min(max(qx, qy), 0.0) - radius
    return sdf, (x0, y0, x1, y1)


def segment_distance(x, y, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length2))
    return math.hypot(x - (ax + t * dx), y - (ay + t * dy))


def strokes(points_list, radius):
    """Round-capped strokes through each list of points (a union)."""
    segments = []
    for points in points_list:
        segments += [(points[k][0], points[k][1], points[k + 1][0], points[k + 1][1]) for k in range(len(points) - 1)]
    xs = [p[0] for points in points_list for p in points]
    ys = [p[1] for points in points_list for p in points]

    def sdf(x, y):
        return min(segment_distance(x, y, *s) for s in segments) - radius
    return sdf, (min(xs) - radius, min(ys) - radius, max(xs) + radius, max(ys) + radius)


def arc(cx, cy, radius, start_deg, end_deg, stroke):
    """Round-capped arc, angles clockwise from the positive x axis (screen y down)."""
    a0, a1 = math.radians(start_deg), math.radians(end_deg)
    ends = [(cx + radius * math.cos(a), cy + radius * math.sin(a)) for a in (a0, a1)]
    half = stroke / 2.0

    def sdf(x, y):
        angle = math.atan2(y - cy, x - cx)
        while angle < a0:
            angle += 2 * math.pi
        if angle <= a1:
            return abs(math.hypot(x - cx, y - cy) - radius) - half
        return min(math.hypot(x - ex, y - ey) for ex, ey in ends) - half
    return sdf, (cx - radius - half, cy - radius - half, cx + radius + half, cy + radius + half)


def polygon(points, rounding=0.0):
    """Convex polygon, clockwise on screen; `rounding` softens its corners."""
    edges = []
    for k in range(len(points)):
        (ax, ay), (bx, by) = points[k], points[(k + 1) % len(points)]
        nx, ny = by - ay, -(bx - ax)
        length = math.hypot(nx, ny)
        edges.append((ax, ay, nx / length, ny / length))
    xs, ys = [p[0] for p in points], [p[1] for p in points]

    def sdf(x, y):
        return max((x - ax) * nx + (y - ay) * ny for ax, ay, nx, ny in edges) - rounding
    return sdf, (min(xs) - rounding, min(ys) - rounding, max(xs) + rounding, max(ys) + rounding)


def draw(canvas, shape, color, opacity=1.0):
    canvas.shape(shape[0], shape[1], color, opacity)


# ---- glyphs -----------------------------------------------------------------

def wordmark(canvas, x, baseline, color, cap=19.0):
    """The word "Tavrix" in round-capped strokes; returns the right edge."""
    s = cap / 19.0
    w = 1.55 * s                      # stroke radius
    xh = 13.0 * s                     # x-height
    top, mid = baseline - cap, baseline - xh
    # T
    draw(canvas, strokes([[(x, top + w), (x + 13 * s, top + w)], [(x + 6.5 * s, top + w), (x + 6.5 * s, baseline - w)]], w), color)
    x += 13 * s + 3.2 * s
    # a: bowl and stem
    bowl_r = xh / 2.0 - w
    draw(canvas, ring(x + bowl_r + w, baseline - xh / 2.0, bowl_r, 2 * w), color)
    draw(canvas, strokes([[(x + 2 * bowl_r + 2 * w - w, mid + w), (x + 2 * bowl_r + 2 * w - w, baseline - w)]], w), color)
    x += 2 * bowl_r + 2 * w + 3.0 * s
    # v
    draw(canvas, strokes([[(x + w, mid + w), (x + 5.5 * s, baseline - w), (x + 11 * s - w, mid + w)]], w), color)
    x += 11 * s + 3.0 * s
    # r: stem and shoulder
    draw(canvas, strokes([[(x + w, mid + w), (x + w, baseline - w)]], w), color)
    draw(canvas, arc(x + w + 5.0 * s, mid + 5.0 * s + w, 5.0 * s, 180, 290, 2 * w), color)
    x += 9.5 * s + 2.5 * s
    # i: stem and dot
    draw(canvas, strokes([[(x + w, mid + w), (x + w, baseline - w)]], w), color)
    draw(canvas, circle(x + w, top + 2.4 * s, 1.9 * s), color)
    x += 2 * w + 3.0 * s
    # x
    draw(canvas, strokes([[(x + w, mid + w), (x + 11 * s - w, baseline - w)], [(x + 11 * s - w, mid + w), (x + w, baseline - w)]], w), color)
    return x + 11 * s


def play_triangle(canvas, cx, cy, size, color):
    """A right-pointing triangle whose visual centre is (cx, cy)."""
    h = size
    pts = [(cx - h * 0.38, cy - h * 0.5), (cx + h * 0.55, cy), (cx - h * 0.38, cy + h * 0.5)]
    draw(canvas, polygon(pts, rounding=h * 0.06), color)


def check_mark(canvas, points, radius, color):
    draw(canvas, strokes([points], radius), color)


def cross(canvas, cx, cy, half, radius, color, opacity=1.0):
    draw(canvas, strokes([[(cx - half, cy - half), (cx + half, cy + half)], [(cx + half, cy - half), (cx - half, cy + half)]], radius), color, opacity)


def download_arrow(canvas, cx, cy, scale, color):
    r = 3.5 * scale
    draw(canvas, strokes([[(cx, cy - 15 * scale), (cx, cy + 7 * scale)],
                          [(cx - 11 * scale, cy - 3 * scale), (cx, cy + 8 * scale), (cx + 11 * scale, cy - 3 * scale)],
                          [(cx - 13 * scale, cy + 17 * scale), (cx + 13 * scale, cy + 17 * scale)]], r), color)


def circular_arrow(canvas, cx, cy, radius, stroke, color):
    draw(canvas, arc(cx, cy, radius, -60, 210, stroke), color)
    tip_angle = math.radians(-60)
    tx, ty = cx + radius * math.cos(tip_angle), cy + radius * math.sin(tip_angle)
    size = stroke * 1.6
    draw(canvas, polygon([(tx - size, ty - size * 0.9), (tx + size * 1.1, ty - size * 0.2), (tx - size * 0.2, ty + size * 1.2)], rounding=1.0), color)


def exclamation(canvas, cx, cy, scale, color):
    draw(canvas, strokes([[(cx, cy - 14 * scale), (cx, cy + 3 * scale)]], 3.6 * scale), color)
    draw(canvas, circle(cx, cy + 13 * scale, 3.8 * scale), color)


# ---- pictures ---------------------------------------------------------------

def start_background():
    """622 x 405 background of the start page (and the uninstall page)."""
    c = Canvas(622, 405)
    c.vertical_gradient(WHITE, (0xF0, 0xF6, 0xFD), 338)
    draw(c, circle(-30, 330, 190), BLUE, 0.05)
    draw(c, circle(-30, 330, 120), BLUE, 0.04)
    draw(c, circle(650, 20, 150), BLUE, 0.045)
    draw(c, ring(92, 132, 8, 2.5), BLUE, 0.35)
    draw(c, circle(540, 104, 4), ORANGE, 0.55)
    draw(c, circle(520, 262, 3), BLUE, 0.35)
    draw(c, circle(108, 250, 3.5), ORANGE, 0.4)
    return c


def finish_background():
    """622 x 405 background of the finish page, revealed by the progress animation."""
    c = Canvas(622, 405, BLUE)
    draw(c, circle(70, 40, 170), WHITE, 0.06)
    draw(c, circle(590, 360, 210), WHITE, 0.05)
    draw(c, ring(311, 172, 116, 2.0), WHITE, 0.28)
    draw(c, ring(311, 172, 146, 1.5), WHITE, 0.14)
    draw(c, circle(311, 172, 86), WHITE)
    check_mark(c, [(273, 175), (300, 202), (351, 149)], 8.0, BLUE)
    for (x, y, r, color, opacity) in ((150, 92, 5, ORANGE, 1.0), (470, 96, 4, WHITE, 0.8), (128, 238, 3.5, WHITE, 0.7),
                                      (496, 250, 6, ORANGE, 0.9), (420, 52, 3, WHITE, 0.6), (205, 300, 3, ORANGE, 0.8)):
        draw(c, circle(x, y, r), color, opacity)
    draw(c, ring(530, 170, 7, 2.5), WHITE, 0.6)
    draw(c, ring(96, 160, 6, 2.5), ORANGE, 0.9)
    return c


def status_background(badge):
    """622 x 405 page with one large status badge in the middle."""
    c = start_background()
    color = {"failed": RED, "restart": BLUE, "done": GREEN}[badge]
    # An opaque halo (the badge colour at 12 % over the page) keeps the
    # picture within a 256-colour palette.
    i = 172 * c.width + 311
    page = (c.r[i] * 255, c.g[i] * 255, c.b[i] * 255)
    draw(c, circle(311, 172, 96), tuple(int(page[k] + (color[k] - page[k]) * 0.12) for k in range(3)))
    draw(c, circle(311, 172, 72), color)
    if badge == "failed":
        exclamation(c, 311, 166, 2.0, WHITE)
    elif badge == "restart":
        circular_arrow(c, 311, 172, 30, 9, WHITE)
    else:
        check_mark(c, [(281, 174), (302, 195), (342, 153)], 6.5, WHITE)
    return c


def product_picture(base, backdrop, badge):
    """311 x 311 picture of the product: a video player with a status badge."""
    c = base
    if backdrop:
        draw(c, circle(155.5, 158, 128), BLUE_TINT)
    draw(c, circle(70, 64, 5), ORANGE, 0.6)
    draw(c, ring(262, 70, 8, 2.5), BLUE, 0.5)
    draw(c, circle(44, 172, 3.5), BLUE, 0.4)
    draw(c, rounded_rect(58, 82, 254, 214, 16), BLUE)
    draw(c, rounded_rect(70, 94, 242, 192, 9), BLUE_LIGHT)
    draw(c, circle(156, 143, 30), WHITE, 0.96)
    play_triangle(c, 158, 143, 28, BLUE)
    draw(c, strokes([[(84, 240), (228, 240)]], 3.5), (0xCF, 0xE3, 0xF5))
    draw(c, strokes([[(84, 240), (150, 240)]], 3.5), ORANGE)
    draw(c, circle(150, 240, 8), WHITE)
    draw(c, ring(150, 240, 6.5, 3.0), ORANGE)
    draw(c, circle(240, 204, 37), WHITE)
    if badge == "download":
        draw(c, circle(240, 204, 31), ORANGE)
        download_arrow(c, 240, 201, 0.85, WHITE)
    elif badge == "done":
        draw(c, circle(240, 204, 31), GREEN)
        check_mark(c, [(226, 205), (236, 215), (255, 194)], 3.8, WHITE)
    elif badge == "failed":
        draw(c, circle(240, 204, 31), RED)
        exclamation(c, 240, 200, 1.0, WHITE)
    else:
        draw(c, circle(240, 204, 31), BLUE_DARK)
        circular_arrow(c, 240, 204, 14, 4.5, WHITE)
    return c


def uninstall_picture(base):
    """342 x 228 picture of the uninstall page."""
    c = base
    draw(c, circle(171, 116, 108), BLUE_TINT)
    draw(c, circle(58, 44, 4.5), ORANGE, 0.6)
    draw(c, ring(292, 52, 7, 2.5), BLUE, 0.5)
    draw(c, rounded_rect(86, 50, 256, 166, 14), BLUE)
    draw(c, rounded_rect(97, 61, 245, 155, 8), BLUE_LIGHT)
    draw(c, circle(171, 108, 25), WHITE, 0.96)
    play_triangle(c, 173, 108, 23, BLUE)
    draw(c, circle(250, 164, 33), WHITE)
    draw(c, circle(250, 164, 27), RED)
    draw(c, strokes([[(239, 164), (261, 164)]], 3.6), WHITE)
    return c


def logo(base, mark, glyph, text):
    """206 x 45 logo: the product mark and the word mark."""
    c = base
    draw(c, rounded_rect(12, 8, 41, 37, 8), mark)
    play_triangle(c, 27.5, 22.5, 14, glyph)
    wordmark(c, 52, 31, text)
    return c


def title_button(base, glyph, kind, fill=None, glyph_opacity=1.0, fill_opacity=1.0):
    """17 x 21 close or minimise button."""
    c = base
    if fill is not None:
        c.fill_rect(0, 0, c.width, c.height, fill, fill_opacity)
    if kind == "close":
        cross(c, 8.5, 10.5, 4.0, 0.85, glyph, glyph_opacity)
    else:
        draw(c, strokes([[(4.5, 11.0), (12.5, 11.0)]], 0.85), glyph, glyph_opacity)
    return c


def plain_button(width, height, background, fill, radius):
    c = Canvas(width, height, background)
    draw(c, rounded_rect(0, 0, width, height, radius), fill)
    return c


def check_box(background, border, inner, checked_fill=None):
    """14 x 14 check box."""
    c = Canvas(14, 14, background)
    if checked_fill is not None:
        draw(c, rounded_rect(0.5, 0.5, 13.5, 13.5, 2.5), checked_fill)
        check_mark(c, [(3.6, 7.3), (6.0, 9.7), (10.5, 4.5)], 0.95, WHITE)
    else:
        draw(c, rounded_rect(0.5, 0.5, 13.5, 13.5, 2.5), border)
        draw(c, rounded_rect(1.6, 1.6, 12.4, 12.4, 1.6), inner)
    return c


def chevron(up, color):
    """14 x 8 arrow of the custom-install box."""
    c = Canvas(14, 8, BAND)
    points = [(3.0, 6.0), (7.0, 2.0), (11.0, 6.0)] if up else [(3.0, 2.0), (7.0, 6.0), (11.0, 2.0)]
    draw(c, strokes([points], 1.0), color)
    return c


def browse_button(border, fill, folder):
    """29 x 26 browse button beside the folder edit window."""
    c = Canvas(29, 26, border)
    c.fill_rect(1, 1, 28, 25, fill)
    draw(c, rounded_rect(8, 7.5, 14.5, 11, 1.2), folder)
    draw(c, rounded_rect(8, 9.5, 21, 19, 1.5), folder)
    draw(c, strokes([[(9.5, 12.0), (19.5, 12.0)]], 0.5), WHITE, 0.7)
    return c


def radio(background, ring_color, fill, dot=None):
    """16 x 16 survey choice."""
    c = Canvas(16, 16, background)
    draw(c, circle(8, 8, 7.3), ring_color)
    draw(c, circle(8, 8, 5.9), fill)
    if dot is not None:
        draw(c, circle(8, 8, 3.6), dot)
    return c


def tile_icon(fill, glyph):
    """62 x 62 icon of a product tile of the wide uninstall layout."""
    c = Canvas(62, 62, ROW_EVEN)
    draw(c, rounded_rect(3, 3, 59, 59, 14), fill)
    if glyph == "download":
        download_arrow(c, 31, 29, 0.95, WHITE)
    elif glyph == "play":
        draw(c, circle(31, 31, 17), WHITE)
        play_triangle(c, 32, 31, 16, fill)
    else:
        # A four-pointed sparkle: two crossed diamonds.
        draw(c, polygon([(31, 11), (36, 31), (31, 51), (26, 31)], rounding=0.8), WHITE)
        draw(c, polygon([(11, 31), (31, 26), (51, 31), (31, 36)], rounding=0.8), WHITE)
        draw(c, circle(44, 18, 3), WHITE)
    return c


def info_picture():
    """30 x 30 picture of the message boxes."""
    c = Canvas(30, 30, WHITE)
    draw(c, circle(15, 15, 14), INDIGO)
    draw(c, circle(15, 9, 2.2), WHITE)
    draw(c, strokes([[(15, 13.5), (15, 21.5)]], 1.7), WHITE)
    return c


def small_close(color):
    c = Canvas(8, 8, WIDE_BG)
    cross(c, 4.0, 4.0, 2.6, 0.75, color)
    return c


def bar(color):
    """602 x 10 progress bar piece."""
    c = Canvas(602, 10, BAND)
    draw(c, strokes([[(5, 5), (597, 5)]], 5), color)
    return c


def build_bitmaps():
    """Every bitmap resource: id -> (canvas, role)."""
    start = start_background()
    finish = finish_background()
    out = {}

    def add(resource_id, canvas, role):
        out[resource_id] = (canvas, role)

    # Pages and product pictures.
    add(191, start, "start page background, 622x405")
    add(185, finish, "finish page background and the picture the progress animation reveals, 622x405")
    add(182, status_background("failed"), "failed-install background, 622x405")
    add(183, status_background("restart"), "restart-needed background, 622x405")
    add(184, status_background("done"), "uninstall-finished background, 622x405")
    add(190, product_picture(start.crop(156, 24, 311, 311), True, "download"), "main picture over the start page, 311x311")
    add(132, product_picture(Canvas(311, 311, WHITE), False, "download"), "first frame of the progress animation, 311x311 on white")
    add(133, product_picture(Canvas(311, 311, WHITE), False, "done"), "product picture, installed, 311x311")
    add(186, product_picture(Canvas(311, 311, WHITE), False, "failed"), "product picture, failed, 311x311")
    add(189, product_picture(Canvas(311, 311, WHITE), False, "restart"), "product picture, restart needed, 311x311")
    add(154, uninstall_picture(start.crop(140, 70, 342, 228)), "uninstall page picture, 342x228")

    # Logos.
    add(138, logo(start.crop(0, 0, 206, 45), BLUE, WHITE, INK), "logo on the start page, 206x45")
    add(139, logo(finish.crop(0, 0, 206, 45), WHITE, BLUE, WHITE), "logo on the finish page, 206x45")
    add(187, logo(start.crop(0, 0, 206, 45), ORANGE, WHITE, INK), "store-build logo on the start page, 206x45")
    add(188, logo(finish.crop(0, 0, 206, 45), WHITE, ORANGE, WHITE), "store-build logo on the finish page, 206x45")

    # Close and minimise buttons of the pages, 17x21.
    close_start, min_start = (lambda: start.crop(600, 0, 17, 21)), (lambda: start.crop(580, 0, 17, 21))
    close_finish, min_finish = (lambda: finish.crop(600, 0, 17, 21)), (lambda: finish.crop(580, 0, 17, 21))
    add(140, title_button(close_start(), GLYPH, "close"), "close, normal")
    add(141, title_button(close_start(), GLYPH_OFF, "close"), "close, disabled")
    add(142, title_button(close_start(), WHITE, "close", RED_DARK), "close, pressed (both pages)")
    add(143, title_button(close_start(), WHITE, "close", RED), "close, hover (both pages)")
    add(144, title_button(min_start(), GLYPH, "minimise"), "minimise, normal")
    add(145, title_button(min_start(), GLYPH_OFF, "minimise"), "minimise, disabled")
    add(146, title_button(min_start(), INK, "minimise", (0xCB, 0xD8, 0xE6)), "minimise, pressed")
    add(147, title_button(min_start(), INK, "minimise", (0xE3, 0xEB, 0xF3)), "minimise, hover")
    add(148, title_button(close_finish(), WHITE, "close"), "close on the finish page, normal")
    add(149, title_button(min_finish(), WHITE, "minimise"), "minimise on the finish page, normal")
    add(150, title_button(min_finish(), WHITE, "minimise", WHITE, 1.0, 0.35), "minimise on the finish page, pressed")
    add(151, title_button(min_finish(), WHITE, "minimise", WHITE, 1.0, 0.2), "minimise on the finish page, hover")
    add(152, title_button(close_finish(), WHITE, "close", None, 0.45), "close on the finish page, disabled")
    add(153, title_button(min_finish(), WHITE, "minimise", None, 0.45), "minimise on the finish page, disabled")

    # Uninstall progress bar, 602x10.
    add(155, bar(BLUE), "progress bar, done part")
    add(156, bar((0xE1, 0xE9, 0xF1)), "progress bar, track")

    # Check boxes, 14x14.
    add(157, check_box(FOLDER_BG, (0xAE, 0xB9, 0xC5), WHITE), "check box, unchecked")
    add(158, check_box(FOLDER_BG, BLUE, (0xEE, 0xF6, 0xFE)), "check box, unchecked, hover")
    add(159, check_box(FOLDER_BG, None, None, BLUE), "check box, checked")
    add(160, check_box(FOLDER_BG, None, None, BLUE_HOVER), "check box, checked, hover")

    # Uninstall page buttons, 100x32.
    add(161, plain_button(100, 32, BAND, BLUE_DARK, 5), "uninstall page button, pressed")
    add(162, plain_button(100, 32, BAND, BLUE_HOVER, 5), "uninstall page button, hover")
    add(163, plain_button(100, 32, BAND, BLUE, 5), "uninstall page button, normal")
    add(164, plain_button(100, 32, BAND, (0xBF, 0xD3, 0xE6), 5), "uninstall page button, disabled")

    # Custom-install arrow, 14x8.
    add(165, chevron(False, (0xA3, 0xC0, 0xCE)), "custom-install arrow, closed")
    add(166, chevron(False, (0x78, 0xA3, 0xE3)), "custom-install arrow, closed, hover")
    add(167, chevron(True, (0xA3, 0xC0, 0xCE)), "custom-install arrow, open")
    add(168, chevron(True, (0x78, 0xA3, 0xE3)), "custom-install arrow, open, hover")

    # Browse button, 29x26.
    add(169, browse_button(BLUE_DARK, (0xCC, 0xE4, 0xF7), BLUE_DARK), "browse, pressed")
    add(170, browse_button(BLUE, (0xE5, 0xF1, 0xFC), BLUE), "browse, hover")
    add(171, browse_button((0xAB, 0xAD, 0xB3), (0xF3, 0xF6, 0xF9), BLUE), "browse, normal")

    # Message boxes.
    add(174, plain_button(100, 32, BAND, INDIGO_HOVER, 4), "message box button, hover")
    add(175, info_picture(), "message box picture, 30x30")
    add(176, plain_button(100, 32, BAND, INDIGO, 4), "message box button, normal")
    add(177, plain_button(100, 32, BAND, INDIGO_DARK, 4), "message box button, pressed")
    add(178, title_button(Canvas(17, 21, INDIGO), WHITE, "close", INDIGO_HOVER), "message box close, hover")
    add(179, title_button(Canvas(17, 21, INDIGO), WHITE, "close", None, 0.9), "message box close, normal")
    add(180, title_button(Canvas(17, 21, INDIGO), WHITE, "close", INDIGO_DARK), "message box close, pressed")

    # Wide uninstall layout and the uninstall confirmation.
    for base, background in ((195, ROW_EVEN), (199, WHITE)):
        add(base, radio(background, TILE_BLUE, WHITE, TILE_BLUE), "survey choice, checked")
        add(base + 1, radio(background, (0xD5, 0xDA, 0xE0), (0xF1, 0xF3, 0xF5)), "survey choice, disabled")
        add(base + 2, radio(background, (0xA8, 0xB3, 0xBE), WHITE), "survey choice, unchecked")
        add(base + 3, radio(background, TILE_BLUE, (0xF0, 0xF5, 0xFE)), "survey choice, unchecked, hover")
    mark = Canvas(32, 32, WIDE_BG)
    draw(mark, rounded_rect(1, 1, 31, 31, 8), BLUE)
    play_triangle(mark, 16.5, 16, 14, WHITE)
    add(300, mark, "wide layout logo, 32x32")
    add(302, plain_button(100, 32, CONFIRM_BG, INDIGO, 4), "confirmation button, normal")
    add(303, plain_button(100, 32, CONFIRM_BG, INDIGO_HOVER, 4), "confirmation button, hover")
    add(304, plain_button(100, 32, CONFIRM_BG, INDIGO_DARK, 4), "confirmation button, pressed")
    add(305, plain_button(100, 32, CONFIRM_BG, INDIGO_PALE, 4), "confirmation button, disabled")
    add(306, small_close((0x9B, 0x9B, 0x9B)), "wide layout close, normal, 8x8")
    add(307, small_close((0x4A, 0x4A, 0x4A)), "wide layout close, hover")
    add(308, small_close(TILE_BLUE), "wide layout close, pressed")
    add(309, tile_icon(BLUE, "download"), "product tile icon, downloader, 62x62")
    add(310, tile_icon(ORANGE, "play"), "product tile icon, player, 62x62")
    add(311, tile_icon(GREEN, "sparkle"), "product tile icon, enhancer, 62x62")
    return out


def icon_canvas(size):
    c = Canvas(size, size)
    s = size / 32.0
    draw(c, rounded_rect(0.5 * s, 0.5 * s, 31.5 * s, 31.5 * s, 7.5 * s), BLUE)
    play_triangle(c, 15.5 * s, 16 * s, 15 * s, WHITE)
    if size >= 32:
        draw(c, circle(24.5 * s, 24.5 * s, 7.5 * s), WHITE)
        draw(c, circle(24.5 * s, 24.5 * s, 6.0 * s), ORANGE)
        download_arrow(c, 24.5 * s, 23.6 * s, 0.22 * s, WHITE)
    return c


# ---- file formats -------------------------------------------------------------

def bmp_bytes(canvas):
    """An 8-bit run-length encoded BMP: the flat areas shrink to a few bytes.
    A picture of at most 256 colours keeps its exact pixels; in a busier one
    the rarest colours (anti-aliased edge pixels) take the nearest of the 256
    most common."""
    rows = list(canvas.rgb_rows())
    counts = {}
    for row in rows:
        for x in range(0, len(row), 3):
            key = bytes(row[x:x + 3])
            counts[key] = counts.get(key, 0) + 1
    kept = sorted(counts, key=lambda k: (-counts[k], k))[:256]
    colors = {rgb: index for index, rgb in enumerate(kept)}
    for rgb in counts:
        if rgb not in colors:
            nearest = min(kept, key=lambda k: sum((k[n] - rgb[n]) ** 2 for n in range(3)))
            colors[rgb] = colors[nearest]
    return bmp_rle8_bytes(canvas, rows, kept, colors)


def bmp_file(header_fields, palette, pixels):
    header = struct.pack("<IiiHHIIiiII", 40, *header_fields)
    offset = 14 + len(header) + len(palette)
    return struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset) + header + palette + pixels


def bmp_rle8_bytes(canvas, rows, palette_colors, colors):
    palette = bytearray()
    for rgb in palette_colors:
        palette += bytes((rgb[2], rgb[1], rgb[0], 0))
    data = bytearray()
    for row in reversed(rows):  # bottom-up
        indices = [colors[bytes(row[x:x + 3])] for x in range(0, len(row), 3)]
        x = 0
        while x < len(indices):
            run = 1
            while x + run < len(indices) and run < 255 and indices[x + run] == indices[x]:
                run += 1
            data += bytes((run, indices[x]))
            x += run
        data += b"\x00\x00"  # end of line
    data += b"\x00\x01"  # end of bitmap
    fields = (canvas.width, canvas.height, 1, 8, 1, len(data), 2835, 2835, len(palette_colors), 0)  # 1 = BI_RLE8
    return bmp_file(fields, bytes(palette), bytes(data))


def straight_rgba(canvas, i):
    a = canvas.a[i]
    if a <= 0.0:
        return 0, 0, 0, 0
    return to_byte(canvas.r[i] / a), to_byte(canvas.g[i] / a), to_byte(canvas.b[i] / a), to_byte(a)


def png_bytes(canvas):
    raw = bytearray()
    for y in range(canvas.height):
        raw.append(0)
        for x in range(canvas.width):
            raw += bytes(straight_rgba(canvas, y * canvas.width + x))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    ihdr = struct.pack(">IIBBBBB", canvas.width, canvas.height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")


def icon_dib_bytes(canvas):
    size = canvas.width
    pixels = bytearray()
    for y in reversed(range(size)):
        for x in range(size):
            r, g, b, a = straight_rgba(canvas, y * size + x)
            pixels += bytes((b, g, r, a))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytes(mask_stride * size)  # transparency comes from the alpha channel
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    return header + bytes(pixels) + mask


def ico_bytes(sizes):
    # From 32 pixels on, PNG (read by every Windows since Vista): a quarter of
    # the bytes of a 32-bit DIB at 32, a tenth at 48. The small ones stay DIBs.
    images = [png_bytes(icon_canvas(s)) if s >= 32 else icon_dib_bytes(icon_canvas(s)) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(images)


def dib_record(resource_id, bmp):
    """One picture of pictures.bin: its id, the size of its DIB (the BMP
    without its 14-byte file header), where the pixels start in that DIB,
    then the DIB, padded to four bytes."""
    bits_offset = struct.unpack_from("<I", bmp, 10)[0] - 14
    dib = bmp[14:]
    return struct.pack("<III", resource_id, len(dib), bits_offset) + dib + bytes(-len(dib) % 4)


def write_if_changed(path, data):
    if os.path.exists(path):
        with open(path, "rb") as existing:
            if existing.read() == data:
                return
    with open(path, "wb") as out:
        out.write(data)


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    folder = argv[1]
    os.makedirs(folder, exist_ok=True)
    bitmaps = build_bitmaps()
    pack = struct.pack("<I", len(bitmaps))
    for resource_id in sorted(bitmaps):
        canvas, _ = bitmaps[resource_id]
        pack += dib_record(resource_id, bmp_bytes(canvas))
    write_if_changed(os.path.join(folder, "setup.ico"), ico_bytes([16, 24, 32, 48, 256]))
    with open(os.path.join(folder, "pictures.bin"), "wb") as out:  # always, so the build sees it as new
        out.write(pack)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
