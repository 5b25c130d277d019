# bash completion for tallex. Its rows are those of completion/switches.txt:
# edit them there, and completion/make-completions writes them here.

_tallex_switches='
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

_tallex() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local typed=${cur^^} word value description values
  local -a offer=() bare=() whole=()
  while IFS='|' read -r word value description values; do
    [[ -n $word ]] || continue
    if [[ -n $values && $typed == "$word"* ]]; then
      read -ra whole <<<"$values"
      offer+=("${whole[@]}")
    else
      offer+=("$word")
      [[ $value == yes ]] && bare+=("$word")
    fi
  done <<<"$_tallex_switches"
  # Offer the words in the case the user types them; switches care not.
  if [[ $cur == *[a-z]* ]]; then
    offer=("${offer[@],,}")
  fi
  COMPREPLY=()
  for word in "${offer[@]}"; do
    [[ $word == "$cur"* ]] && COMPREPLY+=("$word")
  done
  if ((${#COMPREPLY[@]} == 1)); then
    # The value follows in the same word: no space after the switch.
    for word in "${bare[@]}"; do
      [[ ${COMPREPLY[0]^^} == "$word" ]] && compopt -o nospace
    done
  fi
  # A word that may name a directory by its Linux path (/us, ./, ~/, src)
  # offers the directories it begins, beside the switches; an option, a
  # pattern, / alone and a switch's first letter (/s, /t) do not.
  if [[ -n $cur && $cur != -* && $cur != *[*?]* ]] &&
    ! [[ $cur == /* && ${#cur} -le 2 && ${#COMPREPLY[@]} -ne 0 ]]; then
    local -a dirs=()
    mapfile -t dirs < <(compgen -d -- "$cur")
    if ((${#dirs[@]} != 0)); then
      COMPREPLY+=("${dirs[@]}")
      # Quoted for the shell, a slash after a directory and no space.
      compopt -o filenames
    fi
  fi
  return 0
}
complete -F _tallex tallex
