export default {
  "misc.video.openFolder": "フォルダを開く",
};
