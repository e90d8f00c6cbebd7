# Turns CHANGELOG.md into a Debian changelog (the package's changelog.gz):
#   awk -v package=NAME -v version=PROJECT_VERSION -v maintainer="NAME <MAIL>" \
#       -v now="YYYY-MM-DD HH:MM:SS" -f debian_changelog.awk CHANGELOG.md
# With -v mode=version it prints only the version the package takes.
#
# CHANGELOG.md holds "## Unreleased" and "## X.Y.Z (YYYY-MM-DD)" sections, newest first, each
# with "### Added" (Changed, Fixed...) headings over "- " items; an item goes on over indented
# or unbroken lines. Sections without items are left out. The unreleased section takes the
# project's version, dated `now`; while that version names a release already made, the
# unreleased changes come after it, as VERSION+unreleased. Items are rewrapped to 78 columns,
# within what Debian's tools accept.

function flush_item() {
  if (item != "") {
    count[n]++
    text[n, count[n]] = item
    head[n, count[n]] = heading
    item = ""
  }
}

function wrap(s, first, rest,    out, line, words, i, w) {
  gsub(/[ \t]+/, " ", s)
  sub(/^ /, "", s)
  sub(/ $/, "", s)
  w = split(s, words, " ")
  line = first
  out = ""
  for (i = 1; i <= w; i++) {
    if (line != first && line != rest && length(line) + 1 + length(words[i]) > 78) {
      out = out line "\n"
      line = rest
    }
    line = (line == first || line == rest) ? line words[i] : line " " words[i]
  }
  return out line "\n"
}

# Day of the week by Sakamoto's method, for the RFC 2822 dates dpkg wants.
function rfc2822(y, m, d, hms,    t, yy, names, months) {
  split("Sun Mon Tue Wed Thu Fri Sat", names, " ")
  split("Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec", months, " ")
  split("0 3 2 5 0 3 5 1 4 6 2 4", t, " ")
  yy = (m < 3) ? y - 1 : y
  wd = (yy + int(yy / 4) - int(yy / 100) + int(yy / 400) + t[m] + d) % 7
  return sprintf("%s, %02d %s %04d %s +0000", names[wd + 1], d, months[m], y, hms)
}

BEGIN {
  n = 0
  item = ""
  heading = ""
  in_item = 0
  released_as_project = 0
}

/^## / {
  flush_item()
  n++
  count[n] = 0
  heading = ""
  in_item = 0
  if ($0 ~ /^## +Unreleased *$/) {
    ver[n] = ""
    dist[n] = "UNRELEASED"
    split(now, parts, " ")
    split(parts[1], ymd, "-")
    date[n] = rfc2822(ymd[1] + 0, ymd[2] + 0, ymd[3] + 0, parts[2])
  } else if (match($0, /\([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]\)/)) {
    split(substr($0, RSTART + 1, 10), ymd, "-")
    v = $2
    ver[n] = v
    dist[n] = "unstable"
    date[n] = rfc2822(ymd[1] + 0, ymd[2] + 0, ymd[3] + 0, "00:00:00")
    if (v == version) released_as_project = 1
  } else {
    print "debian_changelog.awk: " FILENAME ":" FNR ": a section heading that is neither " \
      "\"## Unreleased\" nor \"## X.Y.Z (YYYY-MM-DD)\": " $0 > "/dev/stderr"
    failed = 1
    exit 1
  }
  next
}

n == 0 { next }

/^### / {
  flush_item()
  heading = $0
  sub(/^### +/, "", heading)
  sub(/ +$/, "", heading)
  in_item = 0
  next
}

/^[ \t]*$/ {
  flush_item()
  in_item = 0
  next
}

/^[-*+] / {
  flush_item()
  item = substr($0, 3)
  in_item = 1
  next
}

{
  # A continuation line, indented or not; text outside any item stands as an item of its own.
  if (in_item) {
    item = item " " $0
  } else {
    item = $0
    in_item = 1
  }
}

END {
  if (failed) exit 1
  flush_item()
  unreleased = released_as_project ? version "+unreleased" : version
  for (i = 1; i <= n; i++) {
    if (ver[i] == "") ver[i] = unreleased
  }
  if (mode == "version") {
    # The newest section with items, or the project's version when there is none.
    for (i = 1; i <= n; i++) {
      if (count[i] > 0) {
        print ver[i]
        exit 0
      }
    }
    print version
    exit 0
  }
  first = 1
  for (i = 1; i <= n; i++) {
    if (count[i] == 0) continue
    if (!first) printf "\n"
    first = 0
    printf "%s (%s) %s; urgency=medium\n\n", package, ver[i], dist[i]
    last = ""
    for (j = 1; j <= count[i]; j++) {
      h = head[i, j]
      if (h == "") {
        printf "%s", wrap(text[i, j], "  * ", "    ")
      } else {
        if (h != last) printf "%s", wrap(h ":", "  * ", "    ")
        printf "%s", wrap(text[i, j], "    - ", "      ")
      }
      last = h
    }
    printf "\n -- %s  %s\n", maintainer, date[i]
  }
}
