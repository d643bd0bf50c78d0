#!/usr/bin/env python3
"""Writes the text files of the package from the help file's topic source,
so that they say what the help says.

    make_text_files.py TOPICS OUT_DIR

Every file named by a topic's "@text FILE" line gets, in the order of the
source, the topics that name it: the title, underlined, then the paragraphs
wrapped at 76 columns, a jump [[name|text]] written as its text. Windows
line ends (Notepad on older Windows shows nothing else as a line break).
"""

import os
import re
import sys
import textwrap

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_winhelp import read_topics  # noqa: E402

WIDTH = 76


def plain(paragraph):
    return re.sub(r"\[\[\w+\|([^\]]+)\]\]", r"\1", paragraph)


def text_files(meta, topics):
    """{file name: text}."""
    files = {}
    for topic in topics:
        for name in topic.text_files:
            lines = files.setdefault(name, [])
            if not lines:
                lines += [meta.get("file-title", "").replace(" Help", ""), meta.get("copyright", ""), ""]
            lines += ["", topic.title, "=" * len(topic.title), ""]
            for paragraph in topic.paragraphs:
                lines += textwrap.wrap(plain(paragraph), WIDTH) + [""]
    return {name: "\r\n".join(lines).rstrip("\r\n") + "\r\n" for name, lines in files.items()}


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    meta, topics = read_topics(argv[1])
    os.makedirs(argv[2], exist_ok=True)
    for name, text in text_files(meta, topics).items():
        with open(os.path.join(argv[2], name), "w", encoding="cp1252", newline="") as f:
            f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
