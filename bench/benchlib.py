"""What the benchmarks share: the release build, a generated site, the server run in it,
HTTP fetches and bare converter runs. Standard library only."""

import http.client
import os
import random
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "bench", "out")
SERVER_PORT = 3465
CONVERTER = ["pandoc", "-f", "markdown", "-t", "html", "--shift-heading-level-by=1"]
DELIMITER = "---\n"

# The entry the loader writes once its first scan has sorted the collection.
SORTED_ENTRY = re.compile(r" \[all\] \S+:\d+:sortThings sorted: \[")


def say(*parts):
    print(*parts, file=sys.stderr, flush=True)


def fail(message):
    say("error: " + message)
    sys.exit(1)


def build_release():
    """Installs what building needs and builds build/release; returns the server binary."""
    subprocess.run([os.path.join(ROOT, "scripts", "setup")], check=True)
    build = os.path.join(ROOT, "build", "release")
    subprocess.run(["cmake", "-S", ROOT, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build, "-j", str(os.cpu_count() or 2), "--target", "webstek"], check=True,
                   stdout=sys.stderr)
    binary = os.path.join(build, "webstek")
    if not os.access(binary, os.X_OK):
        fail(binary + " was not built")
    return binary


def add_binary_option(parser):
    parser.add_argument("--binary", help="run this server binary instead of building build/release "
                                         "(to compare two builds, say)")


def server_binary(args):
    if args.binary:
        subprocess.run([os.path.join(ROOT, "scripts", "setup")], check=True)
        return os.path.abspath(args.binary)
    return build_release()


def fresh_dir(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


# ---------------------------------------------------------------------------------------
# The generated site

WORDS = """
about above across after again against almost along already always another answer
around asked away back became because before began behind being below better between
bicycle bread bridge bright brought build built called came canal careful carried
change clear close cloud code cold come could course dark daylight deep different
dike distance done door down during each early easy edge editor else enough even
evening every example family farm fast field file find first follow found four
friend front full gave given good great green ground grow half hand happened hard
head heard help here high hold home hour house idea important inside instead
just keep kept kind knew know land large last later learn leave left light line
little long look made make many maybe mean memory might minute morning most move
much must name near need never next night nothing notice number often once only
open order other outside over page paper part past people perhaps picture place
plain point program quiet quite rain rather read ready real reason remember rest
right river road room round same second seen server several shall short should
show side simple since slow small something sometimes soon sound space start still
stood story street strong such sure table taken tell than their them then there
these thing think those though thought three through time together told took
toward town tree true turn under until upon used very wait walk warm watch water
well went were what wheel when where which while white whole wind window winter
with without word work world would write year young
""".split()

LANGUAGES = {
    "cpp": "int main()\n{\n    std::vector<int> values{3, 1, 2};\n    std::sort(values.begin(), values.end());\n"
           "    for (int v : values)\n        std::printf(\"%d\\n\", v); // one per line\n    return 0;\n}\n",
    "python": "def count_words(path):\n    \"\"\"Counts the words of a file.\"\"\"\n    with open(path) as f:\n"
              "        return sum(len(line.split()) for line in f)  # lazily\n",
    "bash": "for f in *.md; do\n    wc -w \"$f\"   # words per file\ndone | sort -n\n",
}


class TextMaker:
    """Deterministic Markdown prose: the same seed gives the same site on every run."""

    def __init__(self, seed):
        self.rng = random.Random(seed)

    def words(self, low, high):
        return " ".join(self.rng.choice(WORDS) for _ in range(self.rng.randint(low, high)))

    def title(self):
        return self.words(2, 5).capitalize()

    def sentence(self):
        text = self.words(6, 16)
        roll = self.rng.random()
        if roll < 0.15:
            text += " *" + self.words(1, 3) + "*"
        elif roll < 0.25:
            text += " `" + self.rng.choice(WORDS) + "()`"
        elif roll < 0.32:
            text += " [" + self.words(1, 3) + "](https://" + self.rng.choice(WORDS) + ".example/)"
        return text.capitalize() + "."

    def paragraph(self):
        lines, line = [], ""
        for _ in range(self.rng.randint(2, 6)):
            sentence = self.sentence()
            if len(line) + len(sentence) > 78 and line:
                lines.append(line)
                line = sentence
            else:
                line = (line + " " + sentence).strip()
        lines.append(line)
        return "\n".join(lines)

    def block(self):
        roll = self.rng.random()
        if roll < 0.12:
            return "## " + self.title()
        if roll < 0.20:
            return "\n".join("- " + self.words(3, 9) for _ in range(self.rng.randint(2, 5)))
        if roll < 0.26:
            language = self.rng.choice(sorted(LANGUAGES))
            return "```" + language + "\n" + LANGUAGES[language] + "```"
        if roll < 0.30:
            return "> " + self.sentence()
        return self.paragraph()

    def body(self, low, high):
        """A body of low to high bytes: a first paragraph, then a heading, then blocks."""
        target = self.rng.randint(low, high)
        parts = [self.paragraph(), "## " + self.title()]
        while True:
            block = self.block()
            if len("\n\n".join(parts + [block])) + 1 > target:
                break
            parts.append(block)
        text = "\n\n".join(parts) + "\n"
        # Fill to the exact size with one last line of words, so every size in the range occurs.
        while len(text.encode()) < target:
            filler = self.words(4, 10).capitalize() + ".\n"
            text += filler[:target - len(text.encode())]
        return text

    def date(self):
        return "%04d-%02d-%02d %02d:%02d:00" % (self.rng.randint(2015, 2024), self.rng.randint(1, 12),
                                               self.rng.randint(1, 28), self.rng.randint(0, 23),
                                               self.rng.randint(0, 59))


def write_document(path, header_lines, body):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as out:
        out.write("\n".join(header_lines) + "\n" + DELIMITER + body)


def generate_site(site, posts, projects, pages, body_size=(2048, 8192), static_files=True, seed=1):
    """Writes a site below the directory; returns {kind: [(slug, path, body)]}."""
    fresh_dir(site)
    text = TextMaker(seed)
    made = {"articles": [], "projects": [], "pages": []}
    for i in range(posts):
        slug = "post-%04d" % i
        published = text.date()
        header = ["title: " + text.title(), "slug: " + slug, "author: Tovik", "firstPublished: " + published]
        if i % 3 == 0:
            header.append("updated: " + text.date())
        body = text.body(*body_size)
        path = os.path.join(site, "articles", "%d" % (i % 4) if i % 5 == 0 else "", slug + ".md")
        write_document(path, header, body)
        made["articles"].append((slug, path, body))
    for i in range(projects):
        slug = "project-%04d" % i
        header = ["title: " + text.title(), "slug: " + slug, "state: maintained",
                  "description: " + text.words(5, 12), "icon: " + slug + ".png"]
        if i % 2 == 0:
            header += ["images:"] + ["  - %s-%d.png" % (slug, n) for n in range(1 + i % 3)]
            header += ["platforms:", "  - Linux", "  - Android", "technologies:", "  - C++", "  - SQLite"]
        body = text.body(body_size[0] // 2, body_size[1] // 2)
        path = os.path.join(site, "projects", slug + ".md")
        write_document(path, header, body)
        made["projects"].append((slug, path, body))
    for i in range(pages):
        slug = "index" if i == 0 else "page-%04d" % i
        body = text.body(body_size[0] // 2, body_size[1] // 2)
        path = os.path.join(site, "pages", slug + ".md")
        write_document(path, ["title: " + text.title(), "slug: " + slug], body)
        made["pages"].append((slug, path, body))
    for kind in made:
        os.makedirs(os.path.join(site, kind), exist_ok=True)
    if static_files:
        static = os.path.join(site, "public", "static")
        os.makedirs(static)
        for name, size in (("small.css", 2048), ("large.js", 40960)):
            line = "/* " + text.words(8, 12) + " */\n"
            content = (line * (size // len(line) + 1))[:size]
            with open(os.path.join(static, name), "w") as out:
                out.write(content)
    return made


def tree_size(path):
    return sum(os.path.getsize(os.path.join(d, f)) for d, _, files in os.walk(path) for f in files)


# ---------------------------------------------------------------------------------------
# The server

def port_is_open(port, host="127.0.0.1"):
    with socket.socket() as s:
        s.settimeout(0.2)
        return s.connect_ex((host, port)) == 0


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Server:
    """The server binary run in a site directory; reads its standard error as it comes,
    remembering when each first scan ended."""

    def __init__(self, binary, site, cpus=None, log_path=None):
        if port_is_open(SERVER_PORT):
            fail("port %d is taken; stop whatever listens there first" % SERVER_PORT)
        command = [binary]
        if cpus:
            command = ["taskset", "-c", cpus] + command
        self.log = open(log_path, "w") if log_path else None
        self.scans_done = []  # monotonic times of the "sorted" entries, one per loader's first scan
        self.lock = threading.Condition()
        self.started = time.monotonic()
        self.process = subprocess.Popen(command, cwd=site, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    @property
    def pid(self):
        return self.process.pid

    def _read(self):
        for raw in self.process.stderr:
            now = time.monotonic()
            line = raw.decode("utf-8", "replace")
            if self.log:
                self.log.write(line)
            if SORTED_ENTRY.search(line):
                with self.lock:
                    self.scans_done.append(now)
                    self.lock.notify_all()
        with self.lock:
            self.lock.notify_all()

    def wait_for_scans(self, count=3, timeout=600):
        """Waits until every loader has finished its first scan; returns when the last did."""
        deadline = time.monotonic() + timeout
        with self.lock:
            while len(self.scans_done) < count:
                if self.process.poll() is not None:
                    fail("the server ended with status %s during its first scan" % self.process.returncode)
                left = deadline - time.monotonic()
                if left <= 0:
                    fail("the server did not finish its first scan within %d s" % timeout)
                self.lock.wait(min(left, 0.5))
            return self.scans_done[count - 1]

    def wait_for_port(self, timeout=30):
        deadline = time.monotonic() + timeout
        while not port_is_open(SERVER_PORT):
            if self.process.poll() is not None:
                fail("the server ended with status %s before it listened" % self.process.returncode)
            if time.monotonic() > deadline:
                fail("the server did not listen on port %d within %d s" % (SERVER_PORT, timeout))
            time.sleep(0.01)

    def resident_kib(self):
        with open("/proc/%d/status" % self.pid) as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        fail("no VmRSS for process %d" % self.pid)

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.reader.join(5)
        if self.log:
            self.log.close()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.stop()


# ---------------------------------------------------------------------------------------
# HTTP and the converter

def fetch(port, path, connection=None):
    """GET over a keep-alive connection; returns (status, headers, body)."""
    conn = connection or http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    conn.request("GET", path)
    response = conn.getresponse()
    body = response.read()
    result = response.status, {k.lower(): v for k, v in response.getheaders()}, body
    if connection is None:
        conn.close()
    return result


def convert_seconds(body):
    """Wall time of one bare converter run on the body, as the server runs it."""
    start = time.perf_counter()
    subprocess.run(CONVERTER, input=body.encode() if body else b"\n", stdout=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def median(values):
    return statistics.median(values)


def fmt_ms(seconds):
    return "%.1f ms" % (seconds * 1000)
