#!/usr/bin/env python3
"""The demo exam: a test package a new user can sit on one machine, made from nothing but
free tools, encrypted and signed with lumora-pkg under the build's demo authority.

The exam walks every kind of row a candidate meets: a text with a wait, a picture while a
spoken question plays (espeak-ng), a recording of RECORD_SECONDS, a short video with its own
sound (ffmpeg), and an HTML page with two radio groups that is submitted after a wait.

Usage: demo_exam.py LUMORA_PKG DEMO_AUTHORITY_DIR OUTPUT_DIR
Writes OUTPUT_DIR/demo-exam.zip (the test package) and OUTPUT_DIR/demo-exam.key (its key,
for the server's key store). The build runs it; the demo home and the window tests use it.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zipfile

NAME = "demo-exam"
RECORD_SECONDS = 10
RECORD_FILE = "1.wav"
VIDEO_SECONDS = 4
PAGE_SECONDS = 8
PAGE_FILE = "7.htm"
# The video's background, so that a screenshot shows whether its frames are on the screen.
VIDEO_COLOUR = (0x20, 0x90, 0x40)

ITEM_FIELDS = [("ItemID", "string"), ("SubItemID", "string"), ("PlayIndex", "i4"),
               ("FileType", "i4"), ("PlayTime", "i4"), ("PlayFlag", "i4"),
               ("FilePath", "string"), ("PlayDesc", "string"), ("PlayHint", "string")]


def row(item, sub, index, kind, time=0, path="", desc="", hint="", flag=None):
    fields = dict(ItemID=str(item), SubItemID=str(sub), PlayIndex=str(index),
                  FileType=str(kind), PlayTime=str(time), FilePath=path)
    if flag is not None:
        fields["PlayFlag"] = str(flag)
    if desc:
        fields["PlayDesc"] = desc
    if hint:
        fields["PlayHint"] = hint
    return fields


# Rows with equal ItemID, SubItemID and PlayIndex run together as one step.
ROWS = [
    row(1, 1, 1, 1, path="text\\intro.txt", desc="第一部分  听后回答"),
    row(1, 1, 1, 5, time=4, hint="请阅读考试说明"),
    row(1, 1, 2, 2, path="pic.png"),
    row(1, 1, 2, 3, path="media\\question.wav", hint="请看图片，听问题"),
    row(1, 1, 3, 0, time=RECORD_SECONDS, path=RECORD_FILE, hint="请回答"),
    row(2, 1, 1, 4, path="media\\clip.webm", flag=0, desc="第二部分  看视频", hint="请看视频"),
    row(3, 1, 1, 7, path=PAGE_FILE, desc="第三部分  选择"),
    row(3, 1, 2, 5, time=PAGE_SECONDS, hint="请选择答案"),
    row(3, 1, 3, 8),
    row(3, 1, 4, 6, hint="考试结束"),
]

# Two radio groups at fixed places of the page; the display shows the page at (225, 108), so
# B of q1 is at PAGE_Q1_B on the screen.
RADIO = ('<label style="position:absolute;left:%dpx;top:%dpx">'
         '<input type="radio" name="%s" value="%s" style="width:30px;height:30px">%s</label>')
PAGE = ('<html><head><meta charset="utf-8"></head><body style="font-size:20px">'
        '<div style="position:absolute;left:40px;top:8px">1. What does the boy do at the '
        'weekend?</div>'
        + "".join(RADIO % (40 + 120 * i, 40, "q1", v, v) for i, v in enumerate("ABC"))
        + '<div style="position:absolute;left:40px;top:108px">2. Where does he play?</div>'
        + "".join(RADIO % (40 + 120 * i, 140, "q2", v, v) for i, v in enumerate("ABC"))
        + "</body></html>")
PAGE_Q1_B = (225 + 160 + 15, 108 + 40 + 15)

INTRO = ("Lumora demo exam\r\n"
         "Part one: look at the picture, listen to the question and answer it.\r\n"
         "第一部分：看图，听问题，然后回答。\r\n"
         "Part two: watch a short video.\r\n"
         "Part three: choose the answers on the page.\r\n")


def item_table(path, rows):
    """Information.xml: the item table as a data packet."""
    root = ET.Element("DATAPACKET", Version="2.0")
    meta = ET.SubElement(root, "METADATA")
    fields = ET.SubElement(meta, "FIELDS")
    for name, kind in ITEM_FIELDS:
        attrs = {"attrname": name, "fieldtype": kind}
        if kind == "string":
            attrs["WIDTH"] = "100"
        ET.SubElement(fields, "FIELD", **attrs)
    ET.SubElement(meta, "PARAMS", DEFAULT_ORDER="1", PRIMARY_KEY="1", LCID="1033")
    data = ET.SubElement(root, "ROWDATA")
    for fields in rows:
        ET.SubElement(data, "ROW", **fields)
    ET.ElementTree(root).write(path, encoding="UTF-8", xml_declaration=True)


def run(args):
    result = subprocess.run(args, capture_output=True, text=True, timeout=120, check=False)
    if result.returncode != 0:
        raise RuntimeError("%s failed:\n%s%s" % (" ".join(args), result.stdout, result.stderr))


def speak(text, path):
    run(["espeak-ng", "-s", "140", "-w", path, text])


def ffmpeg(*args):
    run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", *args])


def colour(rgb):
    return "0x%02x%02x%02x" % rgb


def picture(path):
    """A drawn scene: sky, grass, a sun and a caption."""
    ffmpeg("-f", "lavfi", "-i", "color=c=0x87ceeb:s=480x320:d=1",
           "-vf", "drawbox=x=0:y=220:w=480:h=100:color=0x3c9a3c:t=fill,"
           "drawbox=x=370:y=30:w=70:h=70:color=0xffd700:t=fill,"
           "drawbox=x=80:y=150:w=110:h=90:color=0xb5651d:t=fill,"
           "drawbox=x=110:y=190:w=30:h=50:color=0x5a3210:t=fill,"
           "drawtext=font=Noto Sans CJK SC:text='Saturday morning':x=20:y=20:fontsize=28:"
           "fontcolor=black",
           "-frames:v", "1", path)


def video(path, work):
    """A short clip with its own sound: the seconds counted and a moving line of text on
    VIDEO_COLOUR, a spoken line."""
    voice = os.path.join(work, "clip-voice.wav")
    speak("This is a short video.", voice)
    ffmpeg("-f", "lavfi", "-i", "color=c=%s:s=320x240:r=25:d=%d" % (colour(VIDEO_COLOUR),
                                                                    VIDEO_SECONDS),
           "-i", voice,
           "-vf", "drawtext=font=Noto Sans CJK SC:text='Video %{eif\\:t+1\\:d}':x=20:y=20:"
           "fontsize=36:fontcolor=white,"
           "drawtext=font=Noto Sans CJK SC:text='Lumora':x='20+mod(t*50,200)':y=170:"
           "fontsize=28:fontcolor=white",
           "-af", "apad", "-t", str(VIDEO_SECONDS),
           "-c:v", "libvpx", "-b:v", "400k", "-c:a", "libvorbis", "-ar", "44100", path)


def make_archive(archive, work):
    """The plain test archive: item table, text, picture, sound, video and answer page."""
    item_table(os.path.join(work, "Information.xml"), ROWS)
    question = os.path.join(work, "question.wav")
    speak("Look at the picture. What does the boy usually do at the weekend?", question)
    pic = os.path.join(work, "pic.png")
    picture(pic)
    clip = os.path.join(work, "clip.webm")
    video(clip, work)
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
        z.write(os.path.join(work, "Information.xml"), "Information.xml")
        z.writestr("text/intro.txt", INTRO.encode("gbk"))
        z.write(pic, "pic.png")
        z.write(question, "media/question.wav")
        z.write(clip, "media/clip.webm")
        z.writestr(PAGE_FILE, PAGE)


def make_exam(pkg, authority, out_dir):
    """Writes the encrypted, signed package and its key into out_dir; returns both paths."""
    os.makedirs(out_dir, exist_ok=True)
    archive = os.path.join(out_dir, NAME + ".zip")
    key_file = os.path.join(out_dir, NAME + ".key")
    with tempfile.TemporaryDirectory(prefix="demo-exam-", dir=out_dir) as work:
        building = os.path.join(work, NAME + ".zip")
        make_archive(building, work)
        pass_file = os.path.join(work, "pass")
        with open(pass_file, "w") as f:
            f.write("demo one\ndemo two\ndemo three\n")
        new_key = os.path.join(work, NAME + ".key")
        run([pkg, "create-key", new_key, "--pass-file", pass_file])
        run([pkg, "encrypt", building, new_key, os.path.join(authority, "ca1.p12"),
             "--password-file", os.path.join(authority, "password.txt")])
        # Both appear together, so that a build stopped half way leaves no package without
        # its key.
        shutil.move(new_key, key_file)
        shutil.move(building, archive)
    return archive, key_file


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: demo_exam.py LUMORA_PKG DEMO_AUTHORITY_DIR OUTPUT_DIR")
    try:
        archive, key_file = make_exam(*sys.argv[1:4])
    except (OSError, RuntimeError) as error:
        sys.exit("demo_exam: %s" % error)
    print("demo exam: %s (key %s)" % (archive, key_file))


if __name__ == "__main__":
    main()
