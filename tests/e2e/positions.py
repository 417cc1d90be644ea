"""The one table of where each Position value puts a form's window, for the program
tvx_position (tests/position): expected outer top-left corners on the test Xvfb without a
window manager (the SDL build) and under Wine without one (the Windows build).

Every expectation is derived from the screen the test sets up and from the windows' measured
outer sizes (the frame Wine draws adds to the client size; on X11 without a window manager there
is none):

    rows = expected_rows("xvfb" or "wine", screen=(1920, 1200), main=(x, y, w, h),
                         owner=(x, y, w, h), probe_outer=(w, h))
    for caption, (x, y), outer_size in rows: ...

The probe's designed bounds are (300, 200) with a 320 x 180 client area (ProbeForm.txt).
"""

DESIGNED = (300, 200)
CLIENT = (320, 180)
POSITIONS = ("Designed", "ScreenCenter", "DesktopCenter", "MainFormCenter", "OwnerFormCenter",
             "Default", "DefaultPosOnly", "DefaultSizeOnly")


def centre(area, size):
    """The top-left corner of a rectangle of this size centred in area (x, y, w, h), rounded
    down as the framework does."""
    x, y, w, h = area
    return (x + (w - size[0]) // 2, y + (h - size[1]) // 2)


def expected_rows(system, screen, main, owner, probe_outer):
    """[(caption, (x, y) expected, outer size expected)] for every Position value. main and
    owner are those forms' outer rectangles; probe_outer is the outer size of a window with the
    probe's designed client area."""
    whole = (0, 0) + tuple(screen)
    designed_outer = probe_outer
    # The system's own placement of a window the program leaves to it:
    #   Xvfb: SDL puts a window created at SDL_WINDOWPOS_UNDEFINED in the middle of the display
    #         and keeps the program's size.
    #   Wine: CW_USEDEFAULT gives the work area's top-left corner (the whole screen here, with no
    #         taskbar) and an outer size of three quarters of it.
    if system == "xvfb":
        default_size = designed_outer
        default_pos = lambda size: centre(whole, size)  # noqa: E731
    else:
        default_size = (screen[0] * 3 // 4, screen[1] * 3 // 4)
        default_pos = lambda size: (0, 0)  # noqa: E731
    rules = {
        "Designed": (DESIGNED, designed_outer),
        "ScreenCenter": (centre(whole, designed_outer), designed_outer),
        # One screen: the desktop is the screen.
        "DesktopCenter": (centre(whole, designed_outer), designed_outer),
        "MainFormCenter": (centre(main, designed_outer), designed_outer),
        "OwnerFormCenter": (centre(owner, designed_outer), designed_outer),
        "Default": (default_pos(default_size), default_size),
        "DefaultPosOnly": (default_pos(designed_outer), designed_outer),
        "DefaultSizeOnly": (DESIGNED, default_size),
    }
    return [("Probe " + p, rules[p][0], rules[p][1]) for p in POSITIONS]
