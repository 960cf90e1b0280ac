# Shared by wine-session and wine-guard (sourced, not run): the Wine prefix of a Windows build
# folder, and the check that no COM port of it can reach a real serial device.
#
# Wine maps COM1-COM4 to /dev/ttyS0-3 by default, and its mount manager gives every serial
# device node it finds the next free COM number. On these machines /dev/ttyS0 is the system
# console, so the project's prefix has every COM port hidden except the two that lead to a
# pseudo-terminal pair, and nothing runs in it unless this check passes.

# The two COM ports of the pair, and how many ports are hidden in the registry.
KL550R_WINE_PORT_A=20
KL550R_WINE_PORT_B=21
KL550R_WINE_HIDDEN_PORTS=32

wine_dir() { # build folder -> folder of the prefix, the pty links and the logs
    echo "$(cd "$1" && pwd)/wine"
}

# Succeeds when the prefix's COM ports are exactly: COM1..COM32 hidden except the pair's two,
# which lead to the pty links in the wine folder; no link and no registry value anywhere in
# the prefix leads to a /dev/ttyS*, /dev/ttyUSB*, /dev/ttyACM* or /dev/console. Prints why not.
check_wine_ports() { # wine folder
    local dir=$1 prefix=$1/prefix link target resolved n expected value
    local bad='^/dev/(ttyS|ttyUSB|ttyACM|ttyAMA|console)'
    for link in "$prefix"/dosdevices/com* "$prefix"/dosdevices/COM*; do
        [[ -e $link || -L $link ]] || continue
        target=$(readlink "$link" || true)
        resolved=$(readlink -f "$link" || true)
        if [[ $target =~ $bad || $resolved =~ $bad ]]; then
            echo "refused: $link leads to $target ($resolved)" >&2
            return 1
        fi
        case ${link##*/} in
            com$KL550R_WINE_PORT_A) expected=$dir/pty-a ;;
            com$KL550R_WINE_PORT_B) expected=$dir/pty-b ;;
            *)
                echo "refused: unexpected COM link $link -> $target" >&2
                return 1
                ;;
        esac
        if [[ $target != "$expected" ]]; then
            echo "refused: $link leads to $target, not $expected" >&2
            return 1
        fi
    done
    local ports
    ports=$(WINEPREFIX=$prefix WINEDEBUG=-all wine reg query 'HKLM\Software\Wine\Ports' 2>/dev/null | tr -d '\r') || {
        echo "refused: the Ports key of $prefix cannot be read" >&2
        return 1
    }
    if grep -Eq '(ttyS|ttyUSB|ttyACM|ttyAMA|console)' <<<"$ports"; then
        echo "refused: a Ports value of $prefix names a serial device:" >&2
        grep -E '(ttyS|ttyUSB|ttyACM|ttyAMA|console)' <<<"$ports" >&2
        return 1
    fi
    for n in $(seq 1 "$KL550R_WINE_HIDDEN_PORTS"); do
        value=$(awk -v name="COM$n" '$1 == name && $2 == "REG_SZ" {
                    sub(/^[ \t]*[^ \t]+[ \t]+REG_SZ[ \t]*/, ""); print; found = 1 }
                END { if (!found) print "<missing>" }' <<<"$ports")
        case $n in
            "$KL550R_WINE_PORT_A") expected=$dir/pty-a ;;
            "$KL550R_WINE_PORT_B") expected=$dir/pty-b ;;
            *) expected= ;;
        esac
        if [[ $value != "$expected" ]]; then
            echo "refused: Ports value COM$n is '$value', expected '$expected'" >&2
            return 1
        fi
    done
}
