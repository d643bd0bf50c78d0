#!/usr/bin/env python3
"""The help file generator's pieces against the format's own description:
its LZ77 output decoded by a decoder written from that description, the
context-name hash against the description's character table, and the
topic blocks' limits.

    helpfile_test.py GENERATOR_DIR
"""

import os
import random
import re
import sys
import unittest

sys.path.insert(0, sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "../../tools/helpfile"))
import make_winhelp as mw  # noqa: E402
import make_text_files as mtf  # noqa: E402


def lz77_decode(data):
    """A flag byte, least significant bit first; a set bit is a word of a
    12-bit position and a 4-bit length: copy length + 3 bytes from
    destination - position - 1."""
    out = bytearray()
    i = 0
    while i < len(data):
        flags = data[i]
        i += 1
        for bit in range(8):
            if i >= len(data):
                break
            if flags & (1 << bit):
                word = data[i] | data[i + 1] << 8
                i += 2
                position, length = word & 0x0FFF, (word >> 12) + 3
                start = len(out) - position - 1
                assert start >= 0, "a copy from before the start"
                for k in range(length):
                    out.append(out[start + k])
            else:
                out.append(data[i])
                i += 1
    return bytes(out)


# The description's table: the value of each character in a context hash.
HASH_TABLE = {}
for c in range(ord("A"), ord("Z") + 1):
    HASH_TABLE[chr(c)] = HASH_TABLE[chr(c).lower()] = c - ord("A") + 0x11
for d in range(1, 10):
    HASH_TABLE[str(d)] = d
HASH_TABLE["0"] = 0x0A
HASH_TABLE["."] = 0x0C
HASH_TABLE["_"] = 0x0D


def table_hash(name):
    h = 0
    for c in name:
        h = (h * 43 + HASH_TABLE[c]) & 0xFFFFFFFF
    return h - (1 << 32) if h & 0x80000000 else h


class Lz77(unittest.TestCase):
    def test_round_trips(self):
        rng = random.Random(7)
        text = b"The Ombrel JPEG plug-in saves the image as a JPEG file. " * 40
        far = bytes(rng.randrange(256) for _ in range(4095)) + b"xyzuvw"
        cases = {
            "empty": b"",
            "one byte": b"q",
            "two bytes": b"qq",
            "a long run (overlapping copies)": b"a" * 5000,
            "no repeats": bytes(rng.randrange(256) for _ in range(6000)),
            "text": text,
            "a repeat 4096 back, the farthest reach": b"xyzuvw" + far[:4090] + b"xyzuvw",
            "a repeat 4097 back, out of reach": b"xyzuvw" + far[:4091] + b"xyzuvw",
            "NUL bytes": bytes(300) + b"\x01" + bytes(300),
        }
        for name, data in cases.items():
            with self.subTest(name):
                packed = mw.lz77(data)
                self.assertEqual(lz77_decode(packed), data)
        self.assertLess(len(mw.lz77(text)), len(text) // 4)
        self.assertLess(len(mw.lz77(b"a" * 5000)), 5000 // 8)


class ContextHash(unittest.TestCase):
    def test_matches_the_character_table(self):
        names = ["contents", "about", "license", "smartcutposition", "A", "z", "x_1.0", "Z9",
                 "abcdefghijklmnopqrstuvwxyz0123456789"]
        for name in names:
            with self.subTest(name):
                self.assertEqual(mw.context_hash(name), table_hash(name))
        self.assertEqual(mw.context_hash("About"), mw.context_hash("aBOUT"))

    def test_refuses_other_characters(self):
        for name in ["with space", "dash-ed", "umlaut\u00e4", "dotless\u0131"]:
            with self.subTest(name):
                with self.assertRaises(ValueError):
                    mw.context_hash(name)


class TopicBlocks(unittest.TestCase):
    def test_links_fit_their_blocks_and_positions_follow_the_blocks(self):
        topics = []
        for n in range(60):
            t = mw.Topic("topic%d" % n)
            t.title = "Topic number %d" % n
            t.paragraphs = ["Paragraph %d of topic %d, with words that repeat and some that do not: %s."
                            % (p, n, "x" * (n * 7 % 50)) for p in range(4)]
            topics.append(t)
        hashes = {t.name: mw.context_hash(t.name) for t in topics}
        links = mw.topic_links(topics, hashes)
        blocks = mw.layout_blocks(links)
        self.assertGreater(len(blocks), 2)
        data = mw.encode_topic_file(links, blocks)
        self.assertEqual(len(data), len(blocks) * mw.TOPIC_BLOCK_SIZE)
        for b, block in enumerate(blocks):
            offset = 0
            for link in block:
                self.assertEqual(link.position, mw.TOPIC_BLOCK_HEADER + b * mw.DECOMPRESSED_BLOCK + offset)
                offset += link.size()
            self.assertLessEqual(offset, mw.DECOMPRESSED_BLOCK)
            raw = lz77_decode(data[b * mw.TOPIC_BLOCK_SIZE + 12:(b + 1) * mw.TOPIC_BLOCK_SIZE])
            # The block decodes to its links, then the zero padding.
            first = block[0]
            self.assertEqual(int.from_bytes(raw[0:4], "little"), first.size())
            self.assertEqual(raw[20], first.record)


TOPICS = os.path.join(os.path.dirname(mw.__file__), "ombrel_help.txt")
HELP_IDS = os.path.join(os.path.dirname(mw.__file__), "../../library/include/ombjplug/help_ids.h")


def read_btree_leaf(data, entry):
    """The entries of a one-page B+ tree, each read by entry(data, at) ->
    (value, next position), as the viewer enumerates them."""
    page_size = int.from_bytes(data[4:6], "little")
    assert int.from_bytes(data[0:2], "little") == mw.BTREE_MAGIC
    assert int.from_bytes(data[32:34], "little", signed=True) == 1, "one level"
    header = 38
    page = data[header:header + page_size]
    count = int.from_bytes(page[2:4], "little")
    values, at = [], 8
    for _ in range(count):
        value, at = entry(page, at)
        values.append(value)
    return values


class SourceTopics(unittest.TestCase):
    """The topic source as the package ships it."""

    def setUp(self):
        self.meta, self.topics = mw.read_topics(TOPICS)

    def test_the_contents_reach_every_topic(self):
        contents = " ".join(self.topics[0].paragraphs)
        linked = set(re.findall(r"\[\[(\w+)\|", contents))
        for topic in self.topics[1:]:
            with self.subTest(topic.name):
                self.assertIn(topic.name, linked)

    def test_topics_on_setup_the_host_menus_and_troubleshooting(self):
        text = {t.name: " ".join(t.paragraphs) for t in self.topics}
        for name, words in [("setup", ["ombsetup.exe", "Uninstall", "Add or Remove Programs"]),
                            ("findplugins", ["File > Export", "Filter > Ombrel Exports", "Save As"]),
                            ("troubleshooting", ["plug-in folder", "32-bit"]),
                            ("requirements", ["Windows XP", "Administrator"])]:
            for word in words:
                with self.subTest(name=name, word=word):
                    self.assertIn(word, text[name])

    def test_a_title_bar_question_mark_is_named_for_the_compression_dialog_only(self):
        # The setup dialogs have no question mark in their title bars.
        for topic in self.topics:
            for paragraph in topic.paragraphs:
                if "question mark" in paragraph:
                    with self.subTest(topic.name):
                        sentence = [s for s in paragraph.split(". ") if "question mark" in s][0]
                        self.assertIn("compression dialog", sentence)
                        self.assertNotIn("setup", sentence.lower())

    def test_every_topic_has_index_keywords(self):
        for topic in self.topics:
            with self.subTest(topic.name):
                self.assertTrue(topic.keywords)

    def test_the_index_leads_each_keyword_to_its_topic(self):
        ids = mw.read_help_ids(HELP_IDS)
        files = mw.internal_files(self.meta, self.topics, ids)
        hashes = {t.name: mw.context_hash(t.name) for t in self.topics}
        links = mw.topic_links(self.topics, hashes)
        mw.layout_blocks(links)
        starts = {l.topic.name: mw.topic_offset(l) for l in links if l.record == mw.RECORD_TOPIC_HEADER}

        def keyword_entry(page, at):
            end = page.index(b"\0", at)
            count = int.from_bytes(page[end + 1:end + 3], "little")
            offset = int.from_bytes(page[end + 3:end + 7], "little")
            return (page[at:end].decode("cp1252"), count, offset), end + 7

        entries = read_btree_leaf(files["|KWBTREE"], keyword_entry)
        data = files["|KWDATA"]
        found = {}
        for keyword, count, offset in entries:
            self.assertEqual(count, 1, keyword)
            found[keyword] = int.from_bytes(data[offset:offset + 4], "little")
        listed = [k for k, _, _ in entries]
        self.assertEqual(listed, sorted(listed, key=str.lower), "the viewer lists them in the tree's order")
        for topic in self.topics:
            for keyword in topic.keywords:
                with self.subTest(topic=topic.name, keyword=keyword):
                    self.assertEqual(found.get(keyword), starts[topic.name])
        self.assertEqual(len(found), sum(len(t.keywords) for t in self.topics))

    def test_a_keyword_of_two_topics_is_refused(self):
        first, second = mw.Topic("first"), mw.Topic("second")
        first.keywords, second.keywords = ["shared"], ["Shared"]
        with self.assertRaises(SystemExit):
            mw.keyword_index([first, second], {"first": 0, "second": 40})


class TextFiles(unittest.TestCase):
    def test_readme_and_license_carry_their_topics(self):
        meta, topics = mw.read_topics(TOPICS)
        files = mtf.text_files(meta, topics)
        self.assertEqual(sorted(files), ["License.txt", "ReadMe.txt"])
        for name, text in files.items():
            with self.subTest(name):
                self.assertEqual(text.count("\n"), text.count("\r\n"), "Windows line ends")
                self.assertTrue(all(len(line) <= mtf.WIDTH for line in text.split("\r\n")))
                flat = " ".join(text.split())
                for topic in topics:
                    if name in topic.text_files:
                        self.assertIn(topic.title, text)
                        for paragraph in topic.paragraphs:
                            self.assertIn(" ".join(mtf.plain(paragraph).split()), flat)
                    else:
                        self.assertNotIn("\r\n" + topic.title + "\r\n", text)
        readme = files["ReadMe.txt"]
        for title in ["Requirements", "Installing and uninstalling", "Finding the plug-ins in your image editor",
                      "When the plug-ins do not appear"]:
            self.assertIn(title, readme)
        self.assertNotIn("[[", readme)

    def test_jumps_become_their_text(self):
        self.assertEqual(mtf.plain("See [[setup|Installing]] and [[license|the license]]."),
                         "See Installing and the license.")


if __name__ == "__main__":
    unittest.main(verbosity=2)
