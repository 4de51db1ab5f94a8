test-messages = { $count ->
    [one] { $count } message
   *[other] { $count } messages
}
    .title = Messages
