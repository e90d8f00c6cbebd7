// The floor an OBJ reader is measured against: the file read once, cut into lines, every number
// of the "v", "vt" and "f" lines parsed with std::from_chars into growing flat arrays, nothing
// else. Prints the counts and a checksum so that no parse can be left out.
// Usage: obj_line_splitter FILE

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* SkipBlanks(const char* p, const char* end)
{
    while (p != end && (*p == ' ' || *p == '\t'))
        ++p;
    return p;
}

// Reads numbers of type T separated by blanks and "/" until the line's end.
template <class T> void ReadNumbers(const char* p, const char* end, std::vector<T>& out)
{
    for (;;) {
        p = SkipBlanks(p, end);
        while (p != end && *p == '/')
            ++p;
        if (p == end)
            return;
        T value{};
        const auto [next, error] = std::from_chars(p, end, value);
        if (error != std::errc{} || next == p) {
            while (p != end && *p != ' ' && *p != '\t' && *p != '/')
                ++p;
            continue;
        }
        out.push_back(value);
        p = next;
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: obj_line_splitter FILE\n");
        return 2;
    }
    const int fd = open(argv[1], O_RDONLY);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    // Not zeroed first: the read writes every byte.
    const auto size = std::size_t(st.st_size);
    char* text = static_cast<char*>(std::malloc(size ? size : 1));
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = read(fd, text + got, size - got);
        if (n <= 0) {
            std::perror(argv[1]);
            return 1;
        }
        got += std::size_t(n);
    }
    close(fd);

    std::vector<double> positions, texCoords;
    std::vector<long> corners;
    const char* p = text;
    const char* const end = text + size;
    while (p != end) {
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', std::size_t(end - p)));
        const char* lineEnd = lf ? lf : end;
        if (lineEnd - p >= 2 && p[0] == 'v' && p[1] == ' ')
            ReadNumbers(p + 2, lineEnd, positions);
        else if (lineEnd - p >= 3 && p[0] == 'v' && p[1] == 't')
            ReadNumbers(p + 2, lineEnd, texCoords);
        else if (lineEnd - p >= 2 && p[0] == 'f' && p[1] == ' ')
            ReadNumbers(p + 1, lineEnd, corners);
        p = lf ? lf + 1 : end;
    }
    double sum = 0;
    for (double v : positions)
        sum += v;
    for (double v : texCoords)
        sum += v;
    long indexSum = 0;
    for (long c : corners)
        indexSum += c;
    std::printf("positions %zu texcoords %zu corner indices %zu sum %.17g index sum %ld\n", positions.size() / 3,
                texCoords.size() / 2, corners.size(), sum, indexSum);
    std::free(text);
    return 0;
}
