export default {
  "editor.msg.boardSaved": "{name} を保存しました",
};
