# Shell helpers of the .ci scripts; sourced, not run.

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
