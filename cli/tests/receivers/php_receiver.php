<?php
// The device's HTTP side on PHP's built-in server, the form parsed by PHP
// itself ($_FILES): GET /ping, and POST /upload storing the part "file"
// under FOLDER/DEST/NAME, NAME as PHP reports it ($_FILES["file"]["name"]).
// FOLDER comes in the environment, as the server takes no arguments for
// its router:
//
//   RECEIVER_FOLDER=FOLDER php -S 0.0.0.0:5050 \
//     -d upload_max_filesize=4G -d post_max_size=4G php_receiver.php

function answer(int $status, string $body, string $type = "application/json"): void {
    http_response_code($status);
    header("Content-Type: $type");
    echo $body;
}

function not_plain(?string $value): bool {
    return $value === null || $value === "" || $value === "." || $value === ".." ||
        strpbrk($value, "/\0") !== false;
}

$path = parse_url($_SERVER["REQUEST_URI"], PHP_URL_PATH);
if ($_SERVER["REQUEST_METHOD"] === "GET" && $path === "/ping") {
    answer(200, '{"status": "ok"}');
} elseif ($_SERVER["REQUEST_METHOD"] === "POST" && $path === "/upload") {
    $dest = $_POST["dest"] ?? null;
    $file = $_FILES["file"] ?? null;
    if ($dest === null) {
        answer(400, 'no "dest" field in the form', "text/plain");
    } elseif ($file === null) {
        answer(400, 'no "file" part in the form', "text/plain");
    } elseif ($file["error"] !== UPLOAD_ERR_OK) {
        answer(400, "PHP's upload error " . $file["error"], "text/plain");
    } elseif (not_plain($dest) || not_plain($file["name"])) {
        answer(400, "the dest or the file name is not a plain name", "text/plain");
    } else {
        $folder = getenv("RECEIVER_FOLDER") . "/" . $dest;
        if (!is_dir($folder)) mkdir($folder);
        if (move_uploaded_file($file["tmp_name"], $folder . "/" . $file["name"])) {
            answer(200, '{"status": "ok"}');
        } else {
            answer(500, "could not store the file", "text/plain");
        }
    }
} else {
    answer(404, "not found", "text/plain");
}
