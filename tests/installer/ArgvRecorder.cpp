// Put in place of a system program inside the install tests' namespace: it
// appends the arguments it was given to a log, then runs the real program,
// which was moved aside to the same path with ".qv-real" appended.
//
// Log record: the program path, then each argument, each as
// "<byte count>:<bytes>\n", and a line "end\n".
#include <fcntl.h>
#include <unistd.h>

#include <string>

int main(int argc, char** argv) {
    std::string record;
    for (int i = 0; i < argc; ++i) {
        const std::string argument = argv[i];
        record += std::to_string(argument.size()) + ":" + argument + "\n";
    }
    record += "end\n";
    const int log = open(QV_ARGV_LOG, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (log < 0 || write(log, record.data(), record.size()) != static_cast<ssize_t>(record.size())) return 125;
    close(log);
    const std::string real = std::string(argv[0]) + ".qv-real";
    execv(real.c_str(), argv);
    return 127;
}
