# fish completion for tallex. Its rows are those of completion/switches.txt:
# edit them there, and completion/make-completions writes them here.
# fish puts a space after every whole word it completes: after a switch that
# takes a value (/F, /W ...), take it back before typing the value.

# Whether $argv[2] starts with $argv[1], taken literally.
function __tallex_starts
    test (string sub -l (string length -- "$argv[1]") -- "$argv[2]") = "$argv[1]"
end

function __tallex_offers
    # The word as the program gets it: /\? is /?.
    set -l typed (commandline -ct | string unescape)
    set -l upper (string upper -- "$typed")
    set -l found 0
    set -l switches '
C:|no|a drive letter: survey its current directory|
/B|no|also count the bytes the files really take on disk|
/C|yes|compare with an earlier survey (/J): what changed since|
/F|yes|list only files matching a pattern (* and ?); repeatable|
/H|no|write the survey as an HTML page, a map of the tree|
/J|no|write the survey as data, JSON Lines|
/MD|yes|only files last written on those days (yyyymmdd[-yyyymmdd])|
/MT|yes|only files last written at those times (hhmm[-hhmm])|
/O|yes|write the report to a file or a device|/ONUL /OCON /OPRN /OLPT1 /OLPT2 /OLPT3
/R|no|start at the root directory|
/S|yes|sort by F name, E extension, D date, S size, N none|/SF /SE /SD /SS /SN
/T|no|totals only, no report: the totals on standard output|
/TS|yes|sub-totals per directory, down to n levels|
/V|no|also show directories without matching files|
/W|yes|page width, 80 to 2048 (default 80)|/W80 /W132
/X|yes|leave out directories matching a pattern; /X@file: from one|
/Y|no|replace an existing report without asking|
/?|yes|the usage text; a letter explains one switch, ? the credits|/? /?B /?C /?F /?H /?J /?M /?O /?R /?S /?T /?V /?W /?X /?Y /??
-h|no|a short usage text|
--help|no|a short usage text|
--version|no|the version|
'
    for row in (string split -n \n -- $switches)
        set -l field (string split '|' -- $row)
        set -l offer $field[1]
        if test -n "$field[4]"; and __tallex_starts $field[1] "$upper"
            set offer (string split ' ' -- $field[4])
        end
        for word in $offer
            printf '%s\t%s\n' $word $field[3]
            __tallex_starts "$upper" $word; and set found 1
        end
    end
    # A word that may name a directory by its Linux path (/us, ./, ~/, src)
    # offers the directories it begins, beside the switches; an option, a
    # pattern, / alone and a switch's first letter (/s, /t) do not.
    if test -n "$typed"; and not __tallex_starts - "$typed"; and not string match -qr -- '[*?]' "$typed"
        if not __tallex_starts / "$typed"; or test (string length -- "$typed") -gt 2; or test $found = 0
            __fish_complete_directories "$typed"
        end
    end
end

complete -c tallex -f -a '(__tallex_offers)'
