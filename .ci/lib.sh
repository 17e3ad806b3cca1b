# Shell helpers of the .ci scripts and of the build scripts (tools/sanitize.sh,
# fuzz/run.sh); sourced, not run.

# Installs Debian packages (through sudo when not root).
apt_install() {
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "$@"
}

# need COMMAND PACKAGE: installs PACKAGE when COMMAND is not on PATH.
need() {
    command -v "$1" >/dev/null || apt_install "$2"
}

# stage NAME COMMAND...: runs COMMAND under the heading NAME and adds a line
# "seconds  NAME" to the file $KOLVEX_STAGES (when set), which .ci/run prints
# as the table of stages.
stage() {
    local name=$1 start=$SECONDS
    shift
    echo "== $name"
    "$@"
    if [ -n "${KOLVEX_STAGES:-}" ]; then
        printf '%6d s  %s\n' $((SECONDS - start)) "$name" >>"$KOLVEX_STAGES"
    fi
}

# cmake_fresh DIR GENERATOR: forgets DIR's CMake configuration when it cannot
# serve again, so that the next cmake -S ... -B DIR configures anew: a program
# it names is gone (CMake, ninja or the interpreter of a virtual environment
# since deleted) or it was made for another generator.
cmake_fresh() {
    local cache=$1/CMakeCache.txt key value why=""
    [ -f "$cache" ] || return 0
    while IFS='=' read -r key value; do
        case $key in
        CMAKE_COMMAND:* | CMAKE_MAKE_PROGRAM:* | CMAKE_CXX_COMPILER:* | Python_EXECUTABLE:*)
            if [ -n "$value" ] && ! command -v "$value" >/dev/null; then
                why="${key%%:*} $value is gone"
            fi ;;
        CMAKE_GENERATOR:*)
            if [ "$value" != "$2" ]; then why="made for the generator $value"; fi ;;
        esac
    done <"$cache"
    if [ -n "$why" ]; then
        echo "$1: configured anew ($why)"
        rm -rf "$cache" "$1/CMakeFiles"
    fi
}

# The generator of the builds: Ninja where it is on PATH.
cmake_generator() {
    if command -v ninja >/dev/null; then echo Ninja; else echo "Unix Makefiles"; fi
}

# pytest_workers: pytest-xdist's option for the cores this process may use,
# at most 4, and nothing (one process) on two cores or fewer, where workers
# would only contend.
pytest_workers() {
    local cores
    cores=$(nproc)
    if [ "$cores" -gt 2 ]; then echo "-n $((cores < 4 ? cores : 4))"; fi
}
