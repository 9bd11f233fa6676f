#!/usr/bin/env python3
"""Lays out the crowd mode's content: track pieces, props, effects, sounds,
palettes, the twelve levels and the two scenes.

The JSON files it writes are ordinary content files, but change them here and
run it again (it rewrites every file it owns; a test fails when the committed
files differ from what it writes, so a hand edit is never silently lost):

    python3 assets/tools/generate.py

Units follow the game: a bot is 10 tall with a radius of 5 and runs at 40 per
second; a track piece is 100 wide, its running surface at local y = 0, and it
runs along +z from its origin. Splines are straight lines between dense points,
so the colliders laid along the same points follow them exactly.
"""
import json
import math
import os
import struct
import random

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WRITTEN = []


def write(rel, doc):
    path = os.path.join(ROOT, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        json.dump(doc, f, indent=1)
        f.write("\n")
    WRITTEN.append(rel)


def r(v, n=3):
    return [round(x, n) for x in v]


def asset(kind, fields):
    return {"format": 1, "type": kind, "fields": fields}


def template(root):
    return {"format": 1, "type": "Template", "root": root}


def comp(kind, fields=None, enabled=None):
    c = {"type": kind}
    if enabled is not None:
        c["enabled"] = enabled
    if fields:
        c["fields"] = fields
    return c


def obj(name, components=None, children=None, tag=None, position=None, rotation=None, scale=None, active=None,
        tpl=None):
    o = {}
    if tpl:
        o["template"] = tpl
    o["name"] = name
    if tag:
        o["tag"] = tag
    if active is not None:
        o["active"] = active
    t = {}
    if position is not None:
        t["position"] = r(position)
    if rotation is not None:
        t["rotation"] = r(rotation)
    if scale is not None:
        t["scale"] = r(scale)
    if t:
        o["transform"] = t
    if components:
        o["components"] = components
    if children:
        o["children"] = children
    return o


def box_visual(material, size, offset=(0, 0, 0), euler=(0, 0, 0), shadow=0):
    f = {"m_MeshName": "Box", "m_Material": material, "m_LocalScale": r(size), "m_LocalOffset": r(offset)}
    if any(euler):
        f["m_LocalEuler"] = r(euler)
    if shadow:
        f["m_BlobShadow"] = shadow
    return comp("MeshRenderer", f)


def mesh_visual(mesh, material, scale, offset=(0, 0, 0), euler=(0, 0, 0)):
    f = {"m_MeshName": mesh, "m_Material": material, "m_LocalScale": r(scale), "m_LocalOffset": r(offset)}
    if any(euler):
        f["m_LocalEuler"] = r(euler)
    return comp("MeshRenderer", f)


def trigger_box(size, center):
    return comp("BoxCollider", {"m_IsTrigger": True, "m_Size": r(size), "m_Center": r(center)})


def trigger_sphere(radius, center):
    return comp("SphereCollider", {"m_IsTrigger": True, "m_Radius": radius, "m_Center": r(center)})


# ---------------------------------------------------------------- materials

MATERIALS = {
    # name: (shader, colour); palettes rewrite the colours by label
    "Track": ("Standard", [0.93, 0.86, 0.74, 1]),
    "TrackEdge": ("Standard", [0.80, 0.55, 0.40, 1]),
    "Water": ("Unlit", [0.20, 0.55, 0.85, 1]),
    "Barrier": ("Standard", [0.90, 0.25, 0.25, 1]),
    "Post": ("Standard", [0.35, 0.35, 0.40, 1]),
    "Jumper": ("Unlit", [1.00, 0.80, 0.15, 1]),
    "Coin": ("Standard", [1.00, 0.82, 0.20, 1]),
    "Bot": ("Standard", [0.25, 0.55, 0.95, 1]),
    "BotHead": ("Standard", [1.00, 0.86, 0.70, 1]),
    "LooseBot": ("Standard", [0.60, 0.60, 0.65, 1]),
    "FinishLight": ("Unlit", [1, 1, 1, 1]),
    "FinishDark": ("Unlit", [0.1, 0.1, 0.12, 1]),
    "Hint": ("Unlit", [1, 1, 1, 1]),
}


def materials():
    for name, (shader, colour) in MATERIALS.items():
        write(f"materials/{name}.json",
              asset("Material", {"m_Shader": shader, "m_Colors": [{"m_Name": "_Color", "m_Value": colour}]}))


def mat(name):
    return f"materials/{name}"


# ---------------------------------------------------------------- palettes

PALETTE_LABELS = ["Track", "TrackEdge", "Water", "Barrier", "Bot", "Jumper"]
PALETTES = {
    "Sunrise": {"Track": [0.93, 0.86, 0.74, 1], "TrackEdge": [0.80, 0.55, 0.40, 1], "Water": [0.20, 0.55, 0.85, 1],
                "Barrier": [0.90, 0.25, 0.25, 1], "Bot": [0.25, 0.55, 0.95, 1], "Jumper": [1.0, 0.8, 0.15, 1],
                "fog": [0.62, 0.80, 0.96, 1], "confetti": [1.0, 0.45, 0.3, 1]},
    "Lagoon": {"Track": [0.68, 0.84, 0.80, 1], "TrackEdge": [0.25, 0.60, 0.55, 1], "Water": [0.10, 0.65, 0.70, 1],
               "Barrier": [0.95, 0.45, 0.15, 1], "Bot": [0.95, 0.30, 0.55, 1], "Jumper": [0.55, 0.95, 0.30, 1],
               "fog": [0.70, 0.92, 0.90, 1], "confetti": [0.3, 0.9, 0.8, 1]},
    "Dusk": {"Track": [0.78, 0.70, 0.88, 1], "TrackEdge": [0.45, 0.30, 0.60, 1], "Water": [0.22, 0.20, 0.45, 1],
             "Barrier": [1.00, 0.70, 0.20, 1], "Bot": [0.30, 0.90, 0.85, 1], "Jumper": [1.0, 0.4, 0.7, 1],
             "fog": [0.55, 0.45, 0.70, 1], "confetti": [1.0, 0.8, 0.3, 1]},
}


def palettes():
    write("Resources/Velta/Palettes/Settings.json", asset("PaletteSettings", {
        "colorConfig": [{"Label": l, "Material": mat(l), "ShaderFieldName": "_Color"} for l in PALETTE_LABELS],
        "textureConfig": [],
    }))
    for name, p in PALETTES.items():
        write(f"templates/fx/Confetti{name}.json", template(fx_root(f"Confetti{name}", p["confetti"], count=80,
                                                                   speed=90, size=4, lifetime=1.6, gravity=6,
                                                                   shape=("Cone", 35, 20))))
        write(f"Resources/Velta/Palettes/{name}.json", asset("Palette", {
            "colorConfigs": [{"Label": l, "Color": p[l]} for l in PALETTE_LABELS],
            "textureConfigs": [],
            "particleTemplateConfigs": [{"Label": "Confetti", "ParticleTemplate": f"templates/fx/Confetti{name}"}],
            "fogColor": p["fog"],
        }))


# ---------------------------------------------------------------- effects

def fx_root(name, colour, count=20, speed=40, size=3, lifetime=0.7, gravity=4, shape=("Sphere", 0, 4)):
    end = list(colour[:3]) + [0]
    return obj(name, [comp("ParticleSystem", {
        "duration": 0.5, "looping": False, "playOnAwake": False, "startLifetime": lifetime, "startSpeed": speed,
        "startSize": size, "startColor": colour, "gravityModifier": gravity, "m_MaxParticles": count,
        "rateOverTime": 0, "bursts": [{"time": 0, "count": count}],
        "shape": {"shapeType": shape[0], "angle": shape[1], "radius": shape[2]},
        "simulationSpace": "World", "stopAction": "Destroy", "m_EndSizeMultiplier": 0.3, "m_FadeColor": True,
        "m_EndColor": end})], rotation=(-90, 0, 0))


FX = {
    # identifier: (template name, colour, count, speed)
    "BotHitBarrier": ("BotHitBarrier", [1.0, 0.35, 0.2, 1], 24, 60),
    "BotHitWater": ("BotHitWater", [0.6, 0.85, 1.0, 1], 20, 45),
    "BotLandedOnGround": ("BotLandedOnGround", [0.95, 0.92, 0.85, 1], 10, 25),
    "BotLandedOnStack": ("BotLandedOnStack", [1.0, 1.0, 0.6, 1], 8, 20),
    "BotSpawnParticle": ("BotSpawnParticle", [0.45, 0.75, 1.0, 1], 18, 35),
    "CoinCollection": ("CoinCollection", [1.0, 0.85, 0.2, 1], 14, 40),
    "Confetti": ("ConfettiSunrise", None, 0, 0),  # the palette's own confetti is used
}


def effects():
    for ident, (name, colour, count, speed) in FX.items():
        if colour is None:
            continue
        write(f"templates/fx/{name}.json", template(fx_root(name, colour, count=count, speed=speed)))


# ---------------------------------------------------------------- sounds

SOUNDS = {
    # identifier: (kind, base frequency, seconds)
    "BotBlast": ("noise", 180, 0.30),
    "BotPlacedInStack": ("blip", 660, 0.10),
    "BotHitJewel": ("chime", 1320, 0.18),
    "BotHitBotCollectible": ("sweep", 440, 0.22),
    "BotLandedFromStack": ("thud", 120, 0.14),
}


def synth(kind, f0, seconds, rate=22050):
    rnd = random.Random(f0)
    n = int(seconds * rate)
    out = []
    low = 0.0
    for i in range(n):
        t = i / rate
        env = min(1.0, i / (0.004 * rate)) * (1 - i / n) ** 2
        if kind == "noise":
            low += (rnd.uniform(-1, 1) - low) * 0.25
            s = low * 1.6 + 0.3 * math.sin(2 * math.pi * f0 * t * (1 - 0.5 * t / seconds))
        elif kind == "blip":
            s = math.sin(2 * math.pi * f0 * t) + 0.3 * math.sin(4 * math.pi * f0 * t)
        elif kind == "chime":
            s = math.sin(2 * math.pi * f0 * t) + 0.5 * math.sin(2 * math.pi * f0 * 1.5 * t)
        elif kind == "sweep":
            f = f0 * (1 + 1.5 * t / seconds)
            s = math.sin(2 * math.pi * f * t)
        else:  # thud
            f = f0 * (1 - 0.6 * t / seconds)
            s = math.sin(2 * math.pi * f * t) + 0.2 * rnd.uniform(-1, 1)
        out.append(max(-1.0, min(1.0, s * env * 0.6)))
    return out, rate


def sounds():
    for ident, (kind, f0, seconds) in SOUNDS.items():
        samples, rate = synth(kind, f0, seconds)
        data = b"".join(struct.pack("<h", int(s * 32767)) for s in samples)
        wav = os.path.join(ROOT, "sounds", ident + ".wav")
        os.makedirs(os.path.dirname(wav), exist_ok=True)
        with open(wav, "wb") as f:
            f.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE")
            f.write(b"fmt " + struct.pack("<IHHIIHH", 16, 1, 1, rate, rate * 2, 2, 16))
            f.write(b"data" + struct.pack("<I", len(data)) + data)
        # Content names the clip "sounds/<ident>": the WAV file is the asset.
        WRITTEN.append(f"sounds/{ident}.wav")


# ---------------------------------------------------------------- track pieces

THICK = 10
CAP = 0.5  # the closed end of a slab drawn open at its other end
CREST_REACH = 0.05  # enough overlap that the tops leave no pinholes where they meet
WIDE = 100


def smooth(a, b, u):
    return a + (b - a) * (0.5 - 0.5 * math.cos(math.pi * u))


def rot_x(v, a):
    c, s = math.cos(a), math.sin(a)
    return (v[0], v[1] * c - v[2] * s, v[1] * s + v[2] * c)


def rot_y(v, a):
    c, s = math.cos(a), math.sin(a)
    return (v[0] * c + v[2] * s, v[1], -v[0] * s + v[2] * c)


def segment(name, a, b, width, material="Track", reach=(1, 1), open_ends=(False, False), drawn_reach=None):
    """A slab whose top face runs from a to b (local points), `width` across,
    reaching on past a and b by `reach` (a little, so joints have no seam).
    An end marked open (at a, at b) is drawn without its end face: it lies
    inside the next slab of the same piece, right under that slab's top, where
    the depth buffer cannot tell the two apart and the end would show through
    the top in specks. A slab with an open end is drawn as a box without ends,
    with a short cap where its end is closed. `drawn_reach`, when given, is
    how far the drawn slab reaches past a and b, where it differs from the
    collider's."""
    dx, dy, dz = b[0] - a[0], b[1] - a[1], b[2] - a[2]
    length = math.sqrt(dx * dx + dy * dy + dz * dz)
    flat = math.sqrt(dx * dx + dz * dz)
    yaw = math.degrees(math.atan2(dx, dz))
    pitch = -math.degrees(math.atan2(dy, flat))
    shift = (reach[1] - reach[0]) / 2 / length
    mid = tuple((a[k] + b[k]) / 2 + (b[k] - a[k]) * shift for k in range(3))
    size = (width, THICK, length + reach[0] + reach[1])
    # The coloured rims stick out 4 units on each side, below the slab's top:
    # a lip on each side rather than one slab under the track, whose hidden
    # middle the software renderer would still pay for block by block.
    drawn = drawn_reach or reach
    drawn_length = length + drawn[0] + drawn[1]
    drawn_z = (drawn[1] - drawn[0]) / 2 - (reach[1] - reach[0]) / 2 if drawn_reach else 0  # from the collider's centre
    lip_y = -THICK * 0.8
    opened = any(open_ends)
    mesh = "BoxOpenEnds" if opened else "Box"
    # A closed end of an open slab is a cap of its own, CAP long, beyond the
    # open body: the cap's inner face then meets the body's top at its edge
    # instead of lying right under it.
    caps = [end for end, is_open in ((-1, open_ends[0]), (1, open_ends[1])) if opened and not is_open]
    body_length = drawn_length - CAP * len(caps) if caps else drawn_length
    body_z = drawn_z - CAP / 2 * sum(caps) if caps else drawn_z
    visuals = [mesh_visual(mesh, mat(material), (width, THICK, body_length), (0, -THICK / 2, body_z))]
    edges = [(label, side * (width / 2 + 2)) for label, side in (("Left", -1), ("Right", 1))]
    for end in caps:
        z = drawn_z + end * (drawn_length - CAP) / 2
        visuals.append(box_visual(mat(material), (width, THICK, CAP), (0, -THICK / 2, z)))
    # The rims keep their ends: 4 units wide, they show few specks, and open
    # rims would be one more kind of mesh to draw, a call or two a frame.
    lip = (4, THICK * 0.6, drawn_length)
    children = [obj(f"Edge{label}", [box_visual(mat("TrackEdge"), lip, (x, lip_y, drawn_z))]) for label, x in edges]
    return obj(name, [
        comp("BoxCollider", {"m_Size": r(size), "m_Center": [0, -THICK / 2, 0]}),
        *visuals,
    ], children=children, tag="Platform", position=mid, rotation=(pitch, yaw, 0))


def platform(name, points, slabs, extra_children=()):
    """points: the spline; slabs: (from, to, width) floor runs, each from one
    local point to another (a straight run of the spline)."""
    children = [segment(f"Slab{i}", *slab) for i, slab in enumerate(slabs)]
    children.extend(extra_children)
    root = obj(name, [comp("SplineComputer", {"m_Points": [r(p) for p in points], "m_Type": "Linear",
                                              "m_SampleRate": 4})], children=children)
    write(f"templates/platforms/{name}.json", template(root))


def along(points, width):
    """A slab under every segment of a bending spline. Where the spline turns
    sideways, the slabs on either side of the joint reach on past it until
    their outer corners meet, so the outside of the bend has no notch (a bot
    could fall through one, and the autopilot reads one as missing floor).
    The joints are drawn open (see segment); the piece's two ends are closed,
    as it may meet a narrower piece, or be seen from ahead. Where the
    slope changes, the slabs are drawn reaching only a little past the joint:
    on a crest the top of each, carried on past it, stands above the other's
    and would show as a seam across the track."""
    def heading(i):
        return math.atan2(points[i + 1][0] - points[i][0], points[i + 1][2] - points[i][2])

    def reach(joint):  # past the joint between segments joint - 1 and joint
        if joint <= 0 or joint >= len(points) - 1:
            return 1
        return 1 + width / 2 * math.tan(abs(heading(joint) - heading(joint - 1)) / 2)

    def slope(i):
        return (points[i + 1][1] - points[i][1]) / (points[i + 1][2] - points[i][2])

    def drawn_reach(joint):
        inner = 0 < joint < len(points) - 1
        return CREST_REACH if inner and slope(joint) != slope(joint - 1) else reach(joint)

    return [(points[i], points[i + 1], width, "Track", (reach(i), reach(i + 1)), (i > 0, i < len(points) - 2),
             (drawn_reach(i), drawn_reach(i + 1)))
            for i in range(len(points) - 1)]


# A spline's percent is counted per segment, so every piece spaces its points
# evenly: a percent along a piece is then the same fraction of its length.
def straight(length, segments=1):
    return [(0, 0, length * i / segments) for i in range(segments + 1)]


def bulge(length, side, n=12):
    """A swerve to one side and back. Its first and last segments run straight
    along the piece, so it ends heading where it started: the level builder
    turns the next piece to the way this one ends but lays it from this one's
    unturned end, so a piece that ended a little turned would leave a step in
    the track two pieces on."""
    inner = n - 2
    return ([(0, 0, 0)] +
            [(side * 16 * math.sin(math.pi * i / inner) ** 2, 0, length * (i + 1) / n) for i in range(inner + 1)] +
            [(0, 0, length)])


def ramp(length, rise, n=10):
    # flat for the first and last fifth, a smooth climb between
    pts = []
    for i in range(n + 1):
        u = min(1.0, max(0.0, (i / n - 0.2) / 0.6))
        pts.append((0, smooth(0, rise, u), length * i / n))
    return pts


def platforms():
    for name, length in (("Start", 300), ("Straight", 200), ("LongStraight", 400), ("Finish", 300)):
        platform(name, straight(length), [((0, 0, 0), (0, 0, length), WIDE)])
    platform("CurveLeft", bulge(300, -1), along(bulge(300, -1), WIDE + 20))
    platform("CurveRight", bulge(300, 1), along(bulge(300, 1), WIDE + 20))
    platform("RampUp", ramp(200, 30), along(ramp(200, 30), WIDE))
    platform("RampDown", ramp(200, -30), along(ramp(200, -30), WIDE))
    # Wide ends so the crowd arrives and leaves in formation; only a tower on
    # the leader fits the 24-wide bridge between them.
    platform("Narrow", straight(200, 10), [((0, 0, 0), (0, 0, 40), WIDE), ((0, 0, 40), (0, 0, 160), 24),
                                           ((0, 0, 160), (0, 0, 200), WIDE)])
    # A jumper zone ends where the floor does; 36 units of water follow. The
    # zone's push (up about 67, forward 100) carries a running bot some 55
    # units, a bot dropping from the tower about 44.
    jumper = obj("JumperZone", tpl="templates/props/JumperZone", position=(0, 0, 140))
    platform("Gap", straight(300, 10), [((0, 0, 0), (0, 0, 150), WIDE), ((0, 0, 186), (0, 0, 300), WIDE)],
             extra_children=[jumper])


# ---------------------------------------------------------------- props

def figure(material, shadow=6):
    return obj("Model", [comp("Animator", {"m_Height": 10, "m_BuildSkeleton": True}),
                         comp("FigureRenderer", {"m_Material": mat(material), "m_HeadMaterial": mat("BotHead"),
                                                 "m_Height": 10, "m_BlobShadow": shadow})])


def bot_components(leader):
    return [
        comp("FollowerBot", {"m_DefaultRadomMoveSpeed": 40, "m_IsLeader": leader}),
        comp("CharacterController", {"m_Radius": 5, "m_Height": 10, "m_Center": [0, 5, 0], "m_SlopeLimit": 50,
                                     "m_StepOffset": 3, "m_SkinWidth": 0.2}),
    ]


def props():
    write("templates/Bot.json", template(obj("Bot", bot_components(False), [figure("Bot")], tag="Bot")))

    near = lambda: obj("NearField", [trigger_sphere(7, (0, 5, 0))], tag="CollectibleNearField")
    write("templates/props/BotCollectible.json", template(obj("BotCollectible", [
        comp("BotCollectible"), trigger_sphere(28, (0, 5, 0))], [near(), figure("LooseBot", 5)], tag="Collectible")))
    write("templates/props/Coin.json", template(obj("Coin", [
        comp("CoinCollectible"), trigger_sphere(22, (0, 6, 0))], [
        near(), obj("Model", [mesh_visual("Cylinder", mat("Coin"), (8, 0.8, 8), (0, 8, 0), (90, 0, 0))])],
        tag="Collectible")))

    # A wall across the track with one opening 30 wide at the prop's origin.
    # The walls reach 150 to either side, so the opening can be moved across
    # the track with the prop's x offset and the track stays closed.
    wall = lambda n, x: obj(n, [trigger_box((135, 60, 6), (0, 30, 0)), box_visual(mat("Barrier"), (135, 60, 6),
                                                                                 (0, 30, 0))],
                            tag="Barrier", position=(x, 0, 0))
    write("templates/props/GapBarrier.json", template(obj("GapBarrier", children=[
        wall("WallLeft", -15 - 67.5), wall("WallRight", 15 + 67.5)])))
    # A bar across the whole track from 24 to 40 up: bots on the ground (10
    # tall) run under it, a tower of the leader and one bot (up to 20) passes,
    # anything stacked higher is cut off. Its volume reaches well past the
    # track's edges; the bar you see ends just over the rims.
    # The posts stand on the track just inside its edges (the rims under them
    # are below the running surface, so a post further out would stand on
    # air), and end inside the bar: thinner than it and under its top, so no
    # face of a post lies in a face of the bar, where the two would flicker.
    post = lambda n, x: obj(n, [box_visual(mat("Post"), (6, 38, 4), (0, 19, 0))], position=(x, 0, 0))
    posts_x = WIDE / 2 - 4
    write("templates/props/OverheadBarrier.json", template(obj("OverheadBarrier", children=[
        obj("Bar", [trigger_box((140, 16, 6), (0, 32, 0)), box_visual(mat("Barrier"), (WIDE + 8, 16, 6), (0, 32, 0))],
            tag="Barrier"),
        post("PostLeft", -posts_x), post("PostRight", posts_x)])))
    write("templates/props/JumperZone.json", template(obj("JumperZone", [
        trigger_box((WIDE, 30, 20), (0, 15, 0)),
        box_visual(mat("Jumper"), (WIDE - 10, 0.6, 18), (0, 0.3, 0))], tag="Jumper")))
    # Tall, so a bot standing high on the tower crosses it too.
    checks = []
    for i in range(10):
        checks.append(obj(f"Check{i}", [box_visual(mat("FinishLight" if i % 2 == 0 else "FinishDark"),
                                                   (10, 0.6, 10), (0, 0.3, 0))], position=(-45 + 10 * i, 0, 0)))
    write("templates/props/FinishLine.json", template(obj("FinishLine", [trigger_box((140, 200, 10), (0, 100, 0))],
                                                          checks + [post("ArchLeft", -posts_x), post("ArchRight", posts_x)],
                                                          tag="FinishLine")))
    write("templates/props/OnboardingMarker.json", template(obj("OnboardingMarker", [
        comp("OnboardingMarker"), trigger_box((140, 60, 8), (0, 30, 0)),
        box_visual(mat("Hint"), (WIDE - 10, 0.4, 3), (0, 0.2, 0))])))


# ---------------------------------------------------------------- levels

LENGTH = {"Start": 300, "Straight": 200, "LongStraight": 400, "CurveLeft": 300, "CurveRight": 300, "RampUp": 200,
          "RampDown": 200, "Narrow": 200, "Gap": 300, "Finish": 300}
PROP = {"bot": "BotCollectible", "coin": "Coin", "gap": "GapBarrier", "bar": "OverheadBarrier",
        "jump": "JumperZone", "finish": "FinishLine", "hint": "OnboardingMarker"}


def coins(at, n=5, x=0, step=0.05):
    return [("coin", round(at + i * step, 3), x) for i in range(n)]


def bots(at, n=3, x=0, spread=16):
    return [("bot", at, x + (i - (n - 1) / 2) * spread) for i in range(n)]


# Each level: (spawn the starting crowd, [(piece, height, [(prop, percent, x)])]).
# Height is the piece's y: after a RampUp the track stays 30 up until a RampDown.
LEVELS = [
    # 1: hold at the hint to stack, pass the opening as a tower
    (True, [("Start", 0, coins(0.6, 5)),
            ("Straight", 0, [("hint", 0.1, 0), ("gap", 0.9, 0)]),
            ("LongStraight", 0, coins(0.3, 6)),
            ("LongStraight", 0, bots(0.5, 3)),
            ("Finish", 0, [("finish", 0.5, 0)])]),
    # 2: an opening, then a bar that cuts the tower: let go before it
    (True, [("Start", 0, coins(0.6, 5)),
            ("Straight", 0, [("gap", 0.7, 0)]),
            ("Straight", 0, coins(0.2, 6) + bots(0.7, 2)),
            ("CurveLeft", 0, coins(0.3, 6, x=-8)),
            ("Straight", 0, [("bar", 0.6, 0)]),
            ("Finish", 0, [("finish", 0.5, 0)])]),
    # 3: the first water gap, and an opening off the middle
    (True, [("Start", 0, coins(0.6, 5)),
            ("Straight", 0, bots(0.4, 3)),
            ("Gap", 0, coins(0.75, 4)),
            ("Straight", 0, [("gap", 0.7, 20)]),
            ("CurveRight", 0, coins(0.2, 6, x=8)),
            ("Finish", 0, [("finish", 0.5, 0)])]),
    # 4: the crowd starts as the leader alone and gathers bots
    (False, [("Start", 0, bots(0.6, 3)),
             ("Straight", 0, bots(0.3, 3) + coins(0.6, 5)),
             ("RampUp", 0, bots(0.15, 2)),
             ("Straight", 30, [("gap", 0.6, -15)]),
             ("RampDown", 30, coins(0.3, 5)),
             ("Straight", 0, [("bar", 0.5, 0)]),
             ("Finish", 0, [("finish", 0.5, 0)])]),
    # 5: a narrow bridge: only the tower crosses it
    (True, [("Start", 0, coins(0.6, 5)),
            ("Straight", 0, bots(0.3, 3)),
            ("Narrow", 0, []),
            ("Straight", 0, coins(0.2, 5) + [("bar", 0.8, 0)]),
            ("CurveLeft", 0, bots(0.5, 2, x=-8)),
            ("Gap", 0, []),
            ("Finish", 0, [("finish", 0.5, 0)])]),
    # 6: openings left and right in turn
    (True, [("Start", 0, coins(0.6, 5)),
            ("Straight", 0, [("gap", 0.5, -20)]),
            ("Straight", 0, bots(0.2, 3) + [("gap", 0.9, 20)]),
            ("CurveRight", 0, coins(0.3, 6, x=8)),
            ("Straight", 0, [("bar", 0.4, 0)] + bots(0.8, 2)),
            ("Gap", 0, coins(0.8, 3)),
            ("Finish", 0, [("finish", 0.5, 0)])]),
    # 7: up a ramp, over a gap on the high ground, down again
    (True, [("Start", 0, bots(0.6, 3)),
            ("RampUp", 0, []),
            ("Gap", 30, coins(0.75, 4)),
            ("Straight", 30, [("gap", 0.6, 10)]),
            ("RampDown", 30, []),
            ("Straight", 0, [("bar", 0.3, 0)] + bots(0.7, 3)),
            ("Narrow", 0, []),
            ("Finish", 0, [("finish", 0.5, 0)])]),
    # 8: bars and openings close together
    (True, [("Start", 0, coins(0.6, 5)),
            ("Straight", 0, bots(0.3, 3)),
            ("LongStraight", 0, [("gap", 0.3, 0), ("bar", 0.65, 0), ("gap", 0.95, -20)]),
            ("CurveLeft", 0, coins(0.2, 6, x=-8)),
            ("Straight", 0, bots(0.3, 2) + [("bar", 0.8, 0)]),
            ("Narrow", 0, []),
            ("Finish", 0, [("finish", 0.5, 0)])]),
    # 9: two gaps and a bridge
    (True, [("Start", 0, bots(0.6, 3)),
            ("Gap", 0, []),
            ("Straight", 0, [("gap", 0.5, 20)]),
            ("Narrow", 0, []),
            ("Straight", 0, bots(0.4, 3) + [("bar", 0.85, 0)]),
            ("Gap", 0, coins(0.75, 4)),
            ("CurveRight", 0, [("gap", 0.8, 0)]),
            ("Finish", 0, [("finish", 0.5, 0)])]),
    # 10: the high road: everything on a raised section
    (True, [("Start", 0, coins(0.6, 5)),
            ("Straight", 0, bots(0.3, 3)),
            ("RampUp", 0, []),
            ("Straight", 30, [("gap", 0.5, -20)]),
            ("Narrow", 30, []),
            ("Straight", 30, [("bar", 0.5, 0)]),
            ("Gap", 30, []),
            ("RampDown", 30, bots(0.5, 2)),
            ("Straight", 0, [("bar", 0.2, 0), ("gap", 0.9, 20)]),
            ("Finish", 0, [("finish", 0.5, 0)])]),
    # 11: a long run of mixed pieces
    (True, [("Start", 0, bots(0.6, 3)),
            ("CurveLeft", 0, [("gap", 0.9, 0)]),
            ("Straight", 0, [("bar", 0.6, 0)]),
            ("Gap", 0, []),
            ("Narrow", 0, []),
            ("Straight", 0, bots(0.3, 3) + [("gap", 0.9, -20)]),
            ("CurveRight", 0, coins(0.2, 6, x=8)),
            ("LongStraight", 0, [("bar", 0.3, 0), ("gap", 0.7, 20)]),
            ("Gap", 0, []),
            ("Finish", 0, [("finish", 0.5, 0)])]),
    # 12: the gauntlet
    (True, [("Start", 0, coins(0.6, 5)),
            ("Straight", 0, bots(0.3, 3)),
            ("LongStraight", 0, [("gap", 0.25, -20), ("bar", 0.55, 0), ("gap", 0.9, 20)]),
            ("RampUp", 0, []),
            ("Narrow", 30, []),
            ("Gap", 30, []),
            ("Straight", 30, [("bar", 0.4, 0)] + bots(0.8, 2)),
            ("RampDown", 30, []),
            ("CurveLeft", 0, [("gap", 0.85, 0)]),
            ("Narrow", 0, []),
            ("Straight", 0, [("bar", 0.6, 0)]),
            ("Finish", 0, [("finish", 0.5, 0)])]),
]


def levels():
    names = []
    for i, (spawn, pieces) in enumerate(LEVELS, start=1):
        configs = []
        for piece, height, prop_list in pieces:
            configs.append({
                "platformObj": f"templates/platforms/{piece}",
                "positionOffset": [0, height, 0],
                "propConfigs": [{"propObj": f"templates/props/{PROP[p]}", "locationInSpline": at,
                                 "positionOffset": [x, 0, 0]} for p, at, x in prop_list],
            })
        name = f"levels/Level{i:02d}"
        write(name + ".json", asset("LevelObject", {"platformConfigs": configs, "canSpawnMultipleBots": spawn}))
        names.append(name)
    return names


# ---------------------------------------------------------------- scenes

def rect(anchor_min, anchor_max, size=(0, 0), pivot=(0.5, 0.5)):
    return comp("RectTransform", {"anchorMin": list(anchor_min), "anchorMax": list(anchor_max),
                                  "pivot": list(pivot), "sizeDelta": list(size)})


def text(name, label, size=40, position=(0, 0), anchor=((0, 0), (1, 1)), rect_size=(0, 0), extra=(), colour=None,
         active=None, alignment=None):
    fields = {"m_Text": label, "m_FontSize": size, "raycastTarget": False, "color": colour or [1, 1, 1, 1]}
    if alignment:
        fields["m_Alignment"] = alignment
    comps = [rect(anchor[0], anchor[1], rect_size), comp("Text", fields)]
    comps.extend(extra)
    return obj(name, comps, position=(position[0], position[1], 0), active=active)


def image(name, colour, anchor, size=(0, 0), position=(0, 0), children=None, extra=(), gui=True, active=None):
    comps = [rect(anchor[0], anchor[1], size), comp("Image", {"color": colour, "raycastTarget": gui})]
    comps.extend(extra)
    return obj(name, comps, children, tag="GUI" if gui else None, position=(position[0], position[1], 0),
               active=active)


def button_calls(target, method):
    return comp("Button", {"m_OnClick": [{"m_Target": target, "m_MethodName": method}]})


FULL = ((0, 0), (1, 1))
CENTER = ((0.5, 0.5), (0.5, 0.5))
TOP = ((0.5, 1), (0.5, 1))
TOP_RIGHT = ((1, 1), (1, 1))


def managers(levels_list, with_game_manager=True):
    game = [
        obj("GameManager", [comp("SGameController", {"m_LevelObjects": levels_list, "m_LevelsToLoopFrom": 3})]),
    ] if with_game_manager else []
    return game + [
        obj("SoundManager", [comp("AudioSource", {"m_PlayOnAwake": False}), comp("SoundManager", {
            "audioConfiguration": [{"sound": s, "audioClip": f"sounds/{s}"} for s in SOUNDS]})]),
        obj("ParticleManager", [comp("ParticleManager", {"particlesConfiguration": [
            {"particle": ident, "particleSystem": f"templates/fx/{name}", "positionOffset": [0, 5, 0],
             "shouldLookInPalette": ident == "Confetti"} for ident, (name, *_rest) in FX.items()]})]),
    ]


def scene_services(call_entries):
    return [
        obj("PaletteManager", [comp("PaletteManager", {
            "palettesToLoop": [f"Resources/Velta/Palettes/{n}" for n in PALETTES], "loopPaletteEvery": 4})]),
        obj("EventManager", [comp("EventManager")]),
        obj("CallLists", [comp("EventCallManager", {"events": {"List": call_entries}}), comp("EnableDisableBatch"),
                          comp("Logger")]),
        obj("GameSDK", [comp("GameSDKInitialize")]),
    ]


def main_camera(colour):
    return obj("Main Camera", [comp("Camera", {"fieldOfView": 40, "nearClipPlane": 1, "farClipPlane": 6000,
                                               "backgroundColor": colour}),
                               comp("CameraBrain", {"m_DefaultBlend": 1})],
               tag="MainCamera", position=(0, 300, -420), rotation=(35, 0, 0))


def splash_scene(levels_list):
    canvas = obj("Canvas", [comp("Canvas", {"m_ReferenceResolution": [720, 1280], "m_MatchWidthOrHeight": 0.5})], [
        image("Background", [0.25, 0.5, 0.9, 1], FULL, gui=False),
        text("Title", "STACKRUN", 96, (0, 80), CENTER, (700, 140)),
        text("Subtitle", "hold to stack, let go to run", 36, (0, -40), CENTER, (700, 60)),
    ])
    # The game manager starts with the crowd scene: every scene load it hears
    # publishes a level start, and the splash is not a level.
    objects = managers(levels_list, with_game_manager=False) + scene_services([]) + [
        obj("Splash", [comp("SplashFade", {"SPLASH_SCREEN_LOAD_TIME": 0.5})], [canvas]),
        main_camera([0.25, 0.5, 0.9, 1]),
    ]
    write("scenes/Splash.json", {"format": 1, "type": "Scene", "objects": objects})


def offsets():
    pts = []
    for row in range(10):
        for col in range(6):
            x = -30 + 12 * col + (3 if row % 2 else -3)
            pts.append(obj(f"P{len(pts)}", position=(x, 0, -32 - 6 * row)))
    return pts


SPAWN_OFFSETS = [[-20, 0, -8], [20, 0, -8], [-10, 0, -22], [10, 0, -22], [-30, 0, -28], [30, 0, -28],
                 [0, 0, -34], [-20, 0, -42], [20, 0, -42], [0, 0, -14]]


def hud():
    # The level numbers sit either side of the progress bar, each kept to its
    # own side of a 10-pixel gap: the current one ends at the gap (it grows
    # to the left as the levels reach three and four digits), the next one
    # starts after it. The row is sized for the narrowest canvas a phone
    # gives (600 units across on a 9:23 screen, where the canvas matches
    # width and height halfway): "LEVEL 1000" still ends inside it.
    bar_width, gap, label_width, next_width = 240, 10, 196, 100
    level_label = text("LevelLabel", "LEVEL #", 30, (-(bar_width / 2 + gap + label_width / 2), -60), TOP,
                       (label_width, 50), [comp("CurrentLevelNumber")], alignment="Right")
    next_label = text("NextLevelLabel", "#", 30, (bar_width / 2 + gap + next_width / 2, -60), TOP, (next_width, 50),
                      [comp("NextLevelNumber")], alignment="Left")
    bar = obj("ProgressBar", [rect(*TOP, size=(bar_width, 26)),
                              comp("ProgressBar", {"m_Value": 0, "m_BackgroundColor": [0, 0, 0, 0.35],
                                                   "m_BarColor": [1, 0.85, 0.2, 1], "raycastTarget": False}),
                              comp("LevelProgressBar", {"progressBarObj": "ESSENTIALS/Canvas/HUD/ProgressBar"})],
              position=(0, -60, 0))
    # The count starts right of the coin and grows away from it: five
    # digits fit before the screen's edge.
    coin_icon = image("CoinIcon", [1, 0.82, 0.2, 1], ((1, 1), (1, 1)), (36, 36), (-200, -130), gui=False)
    coins_label = text("Coins", "0", 40, (-96, -130), ((1, 1), (1, 1)), (160, 50), [comp("CoinsCount")],
                       alignment="Left")
    return obj("HUD", [rect(*FULL)], [bar, level_label, next_label, coin_icon, coins_label])


def result_screen(name, title, level_text, button_text, colour):
    return image(name, [0, 0, 0, 0.55], FULL, active=False, children=[
        # 60 points: "LEVEL COMPLETE!" is about 525 units, inside the
        # narrowest canvas (600 units on a 9:23 phone).
        text("Title", title, 60, (0, 260), CENTER, (700, 110), colour=colour),
        text("Level", level_text, 44, (0, 140), CENTER, (700, 70), [comp("CurrentLevelNumber")]),
        image("CoinIcon", [1, 0.82, 0.2, 1], CENTER, (40, 40), (-60, 40), gui=False),
        text("Coins", "0", 48, (50, 40), CENTER, (160, 70), [comp("CoinsCount")], alignment="Left"),
        image("NextButton", [0.2, 0.75, 0.35, 1], CENTER, (320, 110), (0, -180),
              extra=[button_calls("ESSENTIALS", "HandleNextButtonClick")],
              children=[text("Label", button_text, 48, (0, 0), FULL)]),
    ])


def switch(name, label, kind, position):
    on = image("On", [0.2, 0.75, 0.35, 1], FULL, children=[text("Label", label + ": ON", 32)])
    off = image("Off", [0.6, 0.6, 0.6, 1], FULL, children=[text("Label", label + ": OFF", 32)])
    comps = [rect(*TOP_RIGHT, size=(220, 80)), comp(kind)]
    if kind == "VolumeController":
        comps.append(button_calls(f"ESSENTIALS/Canvas/Settings/{name}", "Toggle"))
    # Child 0 is the picture for on, child 1 the one for off.
    return obj(name, comps, [on, off], position=(position[0], position[1], 0))


def settings():
    # The handler's children are the panel's contents, hidden until the button opens them.
    # The panel opens 20 pixels below the button (which ends 240 down), so the
    # button stays whole and can close it again.
    handler = obj("Settings", [rect(*FULL), comp("SettingsHandler")], [
        image("Panel", [0.1, 0.1, 0.15, 0.85], TOP_RIGHT, (260, 240), (-160, -380)),
        switch("SoundSwitch", "SOUND", "VolumeController", (-160, -330)),
        switch("HapticsSwitch", "HAPTICS", "HaptikController", (-160, -430))])
    gear = image("SettingsButton", [0.15, 0.15, 0.2, 0.8], TOP_RIGHT, (80, 80), (-60, -200),
                 extra=[button_calls("ESSENTIALS/Canvas/Settings", "OnClick")],
                 children=[text("Label", "SET", 28)])
    return [gear, handler]


# Level files written by hand, which the generator leaves alone: they are
# played after the table's levels, in this order ("levels/Mine" for
# assets/levels/Mine.json).
HAND_MADE_LEVELS = []

LEVEL_NAMES = [f"levels/Level{i:02d}" for i in range(1, len(LEVELS) + 1)] + HAND_MADE_LEVELS


def crowd_scene():
    essentials = obj("ESSENTIALS", [comp("LevelController", {
        "m_CameraTarget": "Marker",
        "m_GameOverSuccessUI": "ESSENTIALS/Canvas/SuccessScreen",
        "m_GameOverFailureUI": "ESSENTIALS/Canvas/FailureScreen",
        "m_TapToStartUI": "ESSENTIALS/Canvas/TapToStart",
        "m_HoldToStackUI": "ESSENTIALS/Canvas/HoldToStack",
        "m_VictoryCamera": "VictoryCamera",
        "m_Marker": "Marker",
        "m_LevelProgressBar": "ESSENTIALS/Canvas/HUD/ProgressBar",
        "m_TrackingObject": "Marker"})], [
        obj("Canvas", [comp("Canvas", {"m_ReferenceResolution": [720, 1280], "m_MatchWidthOrHeight": 0.5})], [
            # Later siblings draw, and take touches, in front: the start
            # prompt and the hint under the settings, the results over all.
            hud(),
            # The hint lets presses through: the press that ends the freeze is
            # also the one that starts the tower.
            obj("HoldToStack", [rect(*FULL)], [
                image("Shade", [0, 0, 0, 0.3], FULL, gui=False),
                text("Hint", "HOLD TO STACK!", 64, (0, 120), CENTER, (700, 100)),
                text("Sub", "keep holding to pass the wall, let go to run", 26, (0, 40), CENTER, (700, 60)),
            ], active=False),
            image("TapToStart", [0, 0, 0, 0.25], FULL, extra=[button_calls("ESSENTIALS", "HandleGameStart")],
                  children=[text("Label", "TAP TO START", 64, (0, -200), CENTER, (700, 100))]),
            *settings(),
            result_screen("SuccessScreen", "LEVEL COMPLETE!", "LEVEL # REACHED", "NEXT", [1, 0.9, 0.3, 1]),
            result_screen("FailureScreen", "OUT OF BOTS", "LEVEL #", "TRY AGAIN", [1, 0.5, 0.45, 1]),
        ]),
    ], tag="ESSENTIALS")

    leader = obj("Leader", bot_components(True), [figure("Bot"), obj("StackParent")], tag="Bot",
                 position=(0, 0, 50))
    crowd = obj("Crowd", [comp("CrowdController", {
        "m_LeaderBot": "Crowd/Leader",
        "m_MarkerTarget": "Marker",
        "m_RandomOffsetParent": "Crowd/Offsets",
        "m_BotTemplate": "templates/Bot",
        "m_StackParent": "Crowd/Leader/StackParent",
        "m_StackSpawnOverrideOffsets": SPAWN_OFFSETS,
        "m_BotsToSpawn": len(SPAWN_OFFSETS)})], [leader, obj("Offsets", children=offsets())], tag="CrowdController")

    # The marker starts a third of the way along the 300-long first piece,
    # 50 ahead of the leader; its follower waits, disabled, for the level.
    marker = obj("Marker", [
        comp("SplineFollower", {"m_FollowSpeed": 40, "m_WrapMode": "Stop", "m_StartPercent": 1 / 3,
                                "m_ApplyRotation": False}, enabled=False),
        comp("TestMarker", {"m_CrowdController": "Crowd"})], position=(0, 0, 100))
    rig = obj("CameraRig", [
        comp("CameraTarget", {"m_CrowdController": "Crowd", "m_RotationOffset": [35, 0, 0],
                              "m_VirtualCamera": "CameraRig", "m_MoveSpeed": 150}),
        comp("VirtualCamera", {"m_Priority": 10, "m_Follow": "CameraRig",
                               "m_Lens": {"FieldOfView": 40, "NearClipPlane": 1, "FarClipPlane": 6000}}),
        comp("FramingTransposer", {"m_CameraDistance": 600, "m_TrackedObjectOffset": [0, 10, -30]})],
        position=(0, 0, 100))
    victory = obj("VictoryCamera", [
        comp("VirtualCamera", {"m_Priority": 20, "m_Lens": {"FieldOfView": 40, "NearClipPlane": 1,
                                                            "FarClipPlane": 6000}}),
        comp("FramingTransposer", {"m_CameraDistance": 260, "m_TrackedObjectOffset": [0, 10, 0]})],
        rotation=(20, 180, 0), active=False)
    water = obj("Water", [mesh_visual("Plane", mat("Water"), (800, 1, 800))], position=(0, -40, 2500))

    calls = [
        {"mEventName": "OnGameOver", "mTarget": "CallLists", "mComponent": "EnableDisableBatch",
         "mOperation": "disableBatch", "mArguments": [{"mKind": "Objects", "mObjects": ["ESSENTIALS/Canvas/HUD"]}]},
        {"mEventName": "OnGameOver", "mTarget": "CallLists", "mComponent": "EnableDisableBatch",
         "mOperation": "disableBatch", "mArguments": [{"mKind": "Objects", "mObjects": [
             "ESSENTIALS/Canvas/SettingsButton", "ESSENTIALS/Canvas/Settings"]}]},
        {"mEventName": "OnGameOver", "mTarget": "CallLists", "mComponent": "Logger", "mOperation": "log",
         "mArguments": [{"mKind": "Text", "mText": "Crowd level over"}]},
    ]
    # The game manager lives here and is kept across reloads (the copy a reload
    # brings removes itself unheard). The other managers are copies of the
    # splash scene's: they remove themselves when those exist, and serve when
    # the game starts here.
    objects = managers(LEVEL_NAMES) + scene_services(calls) + [essentials, crowd, marker, rig, victory, main_camera([0.62, 0.8, 0.96, 1]),
                                       water]
    write("scenes/Crowd.json", {"format": 1, "type": "Scene", "objects": objects})


def build_list():
    write("build.json", {"format": 1, "type": "BuildList",
                         "scenes": [{"name": "Splash", "path": "scenes/Splash"},
                                    {"name": "Crowd", "path": "scenes/Crowd"}]})


def main():
    materials()
    palettes()
    effects()
    sounds()
    props()
    platforms()
    names = levels()
    splash_scene(names)
    crowd_scene()
    build_list()
    print(f"{len(WRITTEN)} files written under {ROOT}")


if __name__ == "__main__":
    main()
