# bash completion for tallex: its switches and their values.
_tallex() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local words
  case "${cur^^}" in
    /S*) words="/SF /SE /SD /SS /SN" ;;
    /W*) words="/W80 /W132" ;;
    /O*) words="/ONUL /OCON /OPRN /OLPT1 /OLPT2 /OLPT3" ;;
    /\?*) words="/? /?B /?F /?M /?O /?R /?S /?T /?V /?W /??" ;;
    /M*) words="/MD /MT" ;;
    /T*) words="/T /TS" ;;
    -*) words="--help --version -h" ;;
    *) words="/B /F /MD /MT /O /R /S /T /TS /V /W /? C:" ;;
  esac
  # Offer the words in the case the user types them; switches care not.
  if [[ $cur == *[a-z]* ]]; then
    words=${words,,}
  fi
  local IFS=$'\n'
  COMPREPLY=($(compgen -W "${words// /$'\n'}" -- "$cur"))
}
complete -o default -F _tallex tallex
